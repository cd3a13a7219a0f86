#include "results/result_saving.h"

#include "platform/fake/fake_services.h"

#include <gtest/gtest.h>

namespace ordovane::results {
namespace {

using reduction::RunItem;
using reduction::RunRecord;

class ResultSavingTest : public testing::Test {
protected:
    void SetUp() override { fakes.fileSystem.addFolder(QStringLiteral("/out")); }

    // A reduced copy of source, holding content.
    void addItem(const QString& source, const QByteArray& content, bool reduced = true) {
        const QString copy = QStringLiteral("/tmp/run/qarvin%1.x").arg(record.items.size() + 11111111);
        fakes.fileSystem.addFile(source, platform::file_attribute::archive, "source");
        fakes.fileSystem.addFile(copy, platform::file_attribute::archive, content);
        record.items.push_back(RunItem{source, copy, reduced});
        record.listPaths << source;
    }

    platform::FakeServices fakes;
    app::ErrorReport report{fakes.messageBox};
    ResultSaving saving{fakes.services(), report};
    RunRecord record;
};

struct NameCase {
    const char* source;
    const char* saved;
};

const NameCase name_cases[] = {
    {"/data/Sales.mdb", "/out/Sales-reduced.mdb"},
    {"/data/Q1.2024.accdb", "/out/Q1.2024-reduced.accdb"},
    {"/data/ARCHIVE.MDB", "/out/ARCHIVE-reduced.MDB"},
    {"/data/README", "/out/README-reduced"},
};

TEST_F(ResultSavingTest, SavesEachReducedCopyUnderItsReducedName) {
    for (const auto& c : name_cases) addItem(QString::fromUtf8(c.source), QByteArray("copy of ") + c.source);
    saving.SaveResults(QStringLiteral("/out/"), record);
    for (const auto& c : name_cases) {
        EXPECT_EQ(fakes.fileSystem.content(QString::fromUtf8(c.saved)), QByteArray("copy of ") + c.source) << c.saved;
        EXPECT_EQ(fakes.fileSystem.content(QString::fromUtf8(c.source)), QByteArray("source"));
    }
    // What the user keeps is on the disk before it counts as saved.
    ASSERT_EQ(fakes.fileSystem.copies.size(), std::size(name_cases));
    for (const auto& copy : fakes.fileSystem.copies) EXPECT_EQ(copy.second, platform::CopyKind::kept);
    ASSERT_EQ(fakes.messageBox.shown.size(), 1u);
    EXPECT_EQ(fakes.messageBox.shown[0].text, QStringLiteral("Done."));
    EXPECT_FALSE(fakes.messageBox.shown[0].title.has_value());
    EXPECT_EQ(fakes.messageBox.shown[0].icon, platform::MessageIcon::None);
}

TEST_F(ResultSavingTest, FolderWithoutTrailingSeparatorWorksToo) {
    addItem(QStringLiteral("/data/Sales.mdb"), "reduced");
    saving.SaveResults(QStringLiteral("/out"), record);
    EXPECT_EQ(fakes.fileSystem.content(QStringLiteral("/out/Sales-reduced.mdb")), QByteArray("reduced"));
}

TEST_F(ResultSavingTest, CopyThatWasNotReducedIsNotSaved) {
    addItem(QStringLiteral("/data/bad.mdb"), "uncompacted", false);
    addItem(QStringLiteral("/data/good.mdb"), "reduced");
    saving.SaveResults(QStringLiteral("/out/"), record);
    EXPECT_FALSE(fakes.fileSystem.exists(QStringLiteral("/out/bad-reduced.mdb")));
    EXPECT_TRUE(fakes.fileSystem.exists(QStringLiteral("/out/good-reduced.mdb")));
}

TEST_F(ResultSavingTest, FileOfTheListIsNeverWrittenOver) {
    fakes.fileSystem.addFolder(QStringLiteral("/data"));
    addItem(QStringLiteral("/data/Sales.mdb"), "reduced sales");
    addItem(QStringLiteral("/data/Sales-reduced.mdb"), "reduced twice");
    saving.SaveResults(QStringLiteral("/data/"), record);
    // Sales-reduced.mdb is an input: it keeps its content; the other file is saved.
    EXPECT_EQ(fakes.fileSystem.content(QStringLiteral("/data/Sales-reduced.mdb")), QByteArray("source"));
    EXPECT_EQ(fakes.fileSystem.content(QStringLiteral("/data/Sales-reduced-reduced.mdb")), QByteArray("reduced twice"));
    ASSERT_EQ(fakes.messageBox.shown.size(), 1u);
    EXPECT_EQ(fakes.messageBox.shown[0].text,
              QStringLiteral("Done.\r\n\r\nNot saved, because a file in the list has this name:\r\n/data/Sales-reduced.mdb"));
}

TEST_F(ResultSavingTest, MissingFolderSaysSoAndCopiesNothing) {
    addItem(QStringLiteral("/data/Sales.mdb"), "reduced");
    for (const char* folder : {"", "/nowhere/", "/data/Sales.mdb"}) {
        fakes.messageBox.shown.clear();
        saving.SaveResults(QString::fromUtf8(folder), record);
        ASSERT_EQ(fakes.messageBox.shown.size(), 1u) << folder;
        EXPECT_EQ(fakes.messageBox.shown[0].text, QStringLiteral("Folder does not exist. Please select another folder."));
    }
    EXPECT_FALSE(fakes.fileSystem.exists(QStringLiteral("/out/Sales-reduced.mdb")));
}

TEST_F(ResultSavingTest, FailedCopyIsReportedAndTheRestSaved) {
    addItem(QStringLiteral("/data/a.mdb"), "a");
    addItem(QStringLiteral("/data/b.mdb"), "b");
    fakes.fileSystem.deleteFile(record.items[0].temporaryPath);
    saving.SaveResults(QStringLiteral("/out/"), record);
    ASSERT_EQ(fakes.messageBox.shown.size(), 2u);
    EXPECT_TRUE(fakes.messageBox.shown[0].text.contains(
        QStringLiteral("in Ventrobel2021/08/31.Form2.PushButton6_Click at line 130")));
    EXPECT_EQ(fakes.messageBox.shown[0].title, QStringLiteral("Application Error"));
    EXPECT_EQ(fakes.messageBox.shown[1].text, QStringLiteral("Done."));
    EXPECT_TRUE(fakes.fileSystem.exists(QStringLiteral("/out/b-reduced.mdb")));
}

TEST_F(ResultSavingTest, EmptyRunSavesNothingAndSaysDone) {
    saving.SaveResults(QStringLiteral("/out/"), record);
    ASSERT_EQ(fakes.messageBox.shown.size(), 1u);
    EXPECT_EQ(fakes.messageBox.shown[0].text, QStringLiteral("Done."));
}

struct BrowseCase {
    const char* answer;
    const char* box;  // nullptr: nothing changes
};

const BrowseCase browse_cases[] = {
    {"/out", "/out/"},
    {"/", "/"},
    {"", nullptr},
};

TEST_F(ResultSavingTest, BrowsingGivesTheBoxTextAndStoresTheAnswer) {
    for (const auto& c : browse_cases) {
        fakes.settings.values.clear();
        fakes.settings.values[{QStringLiteral("Calderwyn"), QStringLiteral("Ordovane"), QStringLiteral("LastFolderDot")}] =
            QStringLiteral("/previous");
        fakes.folderBrowser.results.push_back(QString::fromUtf8(c.answer));
        const auto text = saving.ChooseOutputFolder(nullptr);
        const auto& request = fakes.folderBrowser.requests.back();
        EXPECT_EQ(request.prompt, QStringLiteral("Please select folder:"));
        EXPECT_EQ(request.startFolder, QStringLiteral("/previous"));
        const auto stored =
            fakes.settings.stored(QStringLiteral("Calderwyn"), QStringLiteral("Ordovane"), QStringLiteral("LastFolderDot"));
        if (c.box) {
            EXPECT_EQ(text, QString::fromUtf8(c.box));
            EXPECT_EQ(stored, QString::fromUtf8(c.answer));
        } else {
            EXPECT_FALSE(text.has_value());
            EXPECT_EQ(stored, QStringLiteral("/previous"));
        }
    }
}

}  // namespace
}  // namespace ordovane::results
