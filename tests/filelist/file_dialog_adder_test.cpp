#include "filelist/file_dialog_adder.h"

#include "app/locations.h"
#include "list_fixture.h"
#include "platform/failure.h"

namespace ordovane::filelist {
namespace {

const QChar nul(u'\0');

QString buffer(const QString& folder, const QStringList& names) {
    QString out = folder;
    for (const auto& n : names) out += nul + n;
    return out;
}

struct DialogCase {
    const char* what;
    common::PathRules rules;
    QString chosen;
    QStringList rows;
};

std::ostream& operator<<(std::ostream& os, const DialogCase& c) { return os << c.what; }

class AddingByDialog : public ListFixture, public testing::WithParamInterface<DialogCase> {};

TEST_P(AddingByDialog, AppendsEveryChosenFile) {
    fakes.fileOpenDialog.results = {GetParam().chosen};
    FileDialogAdder adder(fakes.fileOpenDialog, fakes.messageBox, report, list, GetParam().rules);
    list.append(QStringLiteral("/already.mdb"));
    adder.addFiles(nullptr);
    QStringList expected{"/already.mdb"};
    expected += GetParam().rows;
    EXPECT_EQ(paths(), expected);
    EXPECT_EQ(passwords(), QStringList(expected.size(), QString()));
    EXPECT_TRUE(fakes.messageBox.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, AddingByDialog,
    testing::Values(
        DialogCase{"cancel", common::windows_paths, QString(), {}},
        DialogCase{"one file", common::windows_paths, QStringLiteral("D:\\Data\\a.mdb"), {"D:\\Data\\a.mdb"}},
        // A single path is taken unchanged, doubled separators and all.
        DialogCase{"one file kept as is", common::posix_paths, QStringLiteral("/srv//a.mdb"), {"/srv//a.mdb"}},
        DialogCase{"several", common::posix_paths, buffer("/srv/data", {"a.mdb", "b.accdb", "c.sdb"}),
                   {"/srv/data/a.mdb", "/srv/data/b.accdb", "/srv/data/c.sdb"}},
        DialogCase{"drive root", common::windows_paths, buffer("C:\\", {"a.mdb", "b.accdb"}),
                   {"C:\\a.mdb", "C:\\b.accdb"}},
        DialogCase{"unc folder", common::windows_paths, buffer("\\\\server\\share\\db", {"a.mdb", "b.mdb"}),
                   {"\\\\server\\share\\db\\a.mdb", "\\\\server\\share\\db\\b.mdb"}},
        DialogCase{"posix root", common::posix_paths, buffer("/", {"a.mdb", "b.mdb"}), {"/a.mdb", "/b.mdb"}},
        DialogCase{"the same file twice", common::posix_paths, buffer("/d", {"a.mdb", "a.mdb"}),
                   {"/d/a.mdb", "/d/a.mdb"}}));

TEST_F(ListFixture, TheDialogIsAskedForSeveralDatabaseFiles) {
    FileDialogAdder adder(fakes.fileOpenDialog, fakes.messageBox, report, list);
    adder.addFiles(nullptr);
    ASSERT_EQ(fakes.fileOpenDialog.requests.size(), 1u);
    const auto& request = fakes.fileOpenDialog.requests[0];
    EXPECT_EQ(request.title, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
    EXPECT_TRUE(request.multiSelect);
    ASSERT_EQ(request.filters.size(), 3u);
    EXPECT_EQ(request.filters[0].label, QStringLiteral("All Microsoft Databases (*.mdb;*.accdb)"));
    EXPECT_EQ(request.filters[0].pattern, QStringLiteral("*.*db"));
    EXPECT_EQ(request.filters[1].label, QStringLiteral("Microsoft Database (*.mdb)"));
    EXPECT_EQ(request.filters[1].pattern, QStringLiteral("*.mdb"));
    EXPECT_EQ(request.filters[2].label, QStringLiteral("Microsoft 2007 Database (*.accdb)"));
    EXPECT_EQ(request.filters[2].pattern, QStringLiteral("*.accdb"));
}

TEST_F(ListFixture, TooManyNamesGiveTheirMessageAndAddNothing) {
    // The folder, then per name one separator and the name: 30001 characters.
    QStringList names;
    QString folder = QStringLiteral("/srv/") + QString(95, QLatin1Char('f'));  // 100
    int length = static_cast<int>(folder.size());
    while (length + 1 + 99 <= 30000) {
        names << QString(95, QLatin1Char('n')) + QStringLiteral(".mdb");
        length += 100;
    }
    ASSERT_EQ(length, 30000);
    fakes.fileOpenDialog.results = {buffer(folder, names)};
    FileDialogAdder adder(fakes.fileOpenDialog, fakes.messageBox, report, list);
    adder.addFiles(nullptr);
    EXPECT_EQ(list.count(), names.size());  // exactly full: all added
    EXPECT_TRUE(fakes.messageBox.shown.empty());

    list.clear();
    names.back() += QLatin1Char('x');
    fakes.fileOpenDialog.results = {buffer(folder, names)};
    adder.addFiles(nullptr);
    EXPECT_EQ(list.count(), 0);
    ASSERT_EQ(fakes.messageBox.shown.size(), 1u);
    EXPECT_EQ(fakes.messageBox.shown[0].text,
              QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button."));
    EXPECT_EQ(fakes.messageBox.shown[0].title, std::nullopt);
    EXPECT_EQ(fakes.messageBox.shown[0].icon, platform::MessageIcon::None);
}

class ThrowingDialog : public platform::FileOpenDialog {
public:
    QString choose(QWidget*, const platform::FileOpenRequest&) override {
        throw platform::Failure(32755, QStringLiteral("Dialog failed"));
    }
};

TEST_F(ListFixture, ADialogFailureIsReportedAtItsStep) {
    ThrowingDialog dialog;
    FileDialogAdder adder(dialog, fakes.messageBox, report, list);
    adder.addFiles(nullptr);
    ASSERT_EQ(fakes.messageBox.shown.size(), 1u);
    EXPECT_EQ(fakes.messageBox.shown[0].text,
              app::errorReportText(QStringLiteral("Dialog failed"), app::location::form1_add_files, 108));
    EXPECT_EQ(list.count(), 0);
}

}  // namespace
}  // namespace ordovane::filelist
