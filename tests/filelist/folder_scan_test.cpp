#include "filelist/folder_adder.h"
#include "filelist/folder_scan.h"

#include "app/locations.h"
#include "app/settings.h"
#include "list_fixture.h"
#include "platform/failure.h"

namespace ordovane::filelist {
namespace {

using platform::file_attribute::archive;
using platform::file_attribute::directory;
using platform::file_attribute::hidden;
using platform::file_attribute::read_only;
using platform::file_attribute::system;

struct FolderScanTest : ListFixture {
    common::FileProcedures files{fakes.fileSystem, fakes.events};
    FolderScan scan{files, fakes.events, report};
    platform::FakeFileSystem& fs = fakes.fileSystem;

    QStringList scanned(const QString& top) {
        QStringList folders{top};
        scan.GetSubDirectories2016(folders, true);
        return folders;
    }
};

TEST_F(FolderScanTest, ListsFoldersLevelByLevel) {
    fs.addFolder("/A/x/z");
    fs.addFolder("/A/y");
    fs.addFolder("/A/x/w/deep");
    EXPECT_EQ(scanned("/A/"), (QStringList{"/A/", "/A/x/", "/A/y/", "/A/x/z/", "/A/x/w/", "/A/x/w/deep/"}));
    EXPECT_TRUE(fakes.messageBox.shown.empty());
}

TEST_F(FolderScanTest, WithoutRecursionOnlyTheDirectSubfoldersAreAdded) {
    fs.addFolder("/A/x/z");
    QStringList folders{"/A/"};
    scan.GetSubDirectories2016(folders, false);
    EXPECT_EQ(folders, (QStringList{"/A/", "/A/x/"}));
}

TEST_F(FolderScanTest, SystemHiddenFoldersAreLeftOutWithTheirSubtree) {
    fs.addFolder("/A/sys", directory | system | hidden);  // 22
    fs.addFile("/A/sys/a.mdb");
    fs.addFolder("/A/sys/below");
    fs.addFolder("/A/linked", directory | system | hidden | platform::file_attribute::reparse_point);  // 1046
    fs.addFolder("/A/hid", directory | hidden);  // 18: only hidden, kept
    EXPECT_EQ(scanned("/A/"), (QStringList{"/A/", "/A/hid/"}));
    // Chosen directly, such a folder's own files count but nothing below it.
    EXPECT_EQ(scanned("/A/sys/"), (QStringList{"/A/sys/"}));
    // A root folder is descended into whatever its attributes.
    fs.addFolder("/", directory | system | hidden);
    EXPECT_TRUE(scanned("/").contains("/A/"));
}

TEST_F(FolderScanTest, UnusableNamesAreLeftOut) {
    fs.addFolder("/A/ok");
    fs.addFolder(QStringLiteral("/A/bad") + QChar(0x7F));
    fs.addFolder(QStringLiteral("/A/ctl") + QChar(0x1F));
    fs.addFolder(QStringLiteral("/A/c1") + QChar(0x85));
    fs.addFolder("/A/what?");
    fs.addFolder("/A/" + QString(260, QLatin1Char('n')));
    fs.addFolder(QStringLiteral("/A/Кириллица"));
    fs.addFolder(QStringLiteral("/A/中文"));
    EXPECT_EQ(scanned("/A/"), (QStringList{"/A/", "/A/ok/", QStringLiteral("/A/Кириллица/"), QStringLiteral("/A/中文/")}));
}

TEST_F(FolderScanTest, AFolderThatCannotBeListedIsDroppedWhileItsSiblingsGoOn) {
    fs.addFolder("/A/a/below");
    fs.addFolder("/A/b/below");
    fs.addFolder("/A/c/below");
    fs.failListing("/A/a", platform::failure_number::permission_denied);
    fs.failListing("/A/c", platform::failure_number::path_not_found);
    EXPECT_EQ(scanned("/A/"), (QStringList{"/A/", "/A/b/", "/A/b/below/"}));
    EXPECT_TRUE(fakes.messageBox.shown.empty());
}

TEST_F(FolderScanTest, OtherListingFailuresKeepTheFolder) {
    fs.addFolder("/A/a/below");
    fs.failListing("/A/a", 5);
    EXPECT_EQ(scanned("/A/"), (QStringList{"/A/", "/A/a/"}));
}

TEST_F(FolderScanTest, ALinkLoopEndsAndEachFolderIsVisitedOnce) {
    fs.addFolder("/A/x");
    fs.addFile("/A/x/a.mdb");
    fs.addFolderLink("/A/x/up", "/A");   // to an ancestor
    fs.addFolderLink("/A/x/up2", "/A");  // a second one would grow the scan exponentially
    fs.addFolderLink("/A/again", "/A/x");
    EXPECT_EQ(scanned("/A/"), (QStringList{"/A/", "/A/x/"}));
    // A second scan visits them again.
    EXPECT_EQ(scanned("/A/"), (QStringList{"/A/", "/A/x/"}));
}

TEST_F(FolderScanTest, LetsEventsRunWhileScanning) {
    fs.addFolder("/A/x");
    scanned("/A/");
    EXPECT_GT(fakes.events.calls, 0);
}

TEST(FolderNames, UnusableCharacters) {
    EXPECT_FALSE(HasUnusableCharacters(QString()));
    EXPECT_FALSE(HasUnusableCharacters(QStringLiteral("Données 2024 ~ [x] ä 中")));
    for (const char16_t code : {u'\x01', u'\x1F', u'\x7F', u'\x80', u'\x9F', u'?'})
        EXPECT_TRUE(HasUnusableCharacters(QStringLiteral("a") + QChar(code))) << int(code);
    EXPECT_FALSE(HasUnusableCharacters(QStringLiteral("a") + QChar(u'\xA0')));
    EXPECT_FALSE(HasUnusableCharacters(QStringLiteral(" ")));
}

struct PatternCase {
    const char* name;
    const char* pattern;
    bool matches;
};

class Pattern : public testing::TestWithParam<PatternCase> {};

TEST_P(Pattern, MatchesAsOnTheDesktopTheyWereWrittenFor) {
    EXPECT_EQ(matchesPattern(QString::fromUtf8(GetParam().name), QString::fromUtf8(GetParam().pattern)),
              GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Names, Pattern,
                         testing::Values(PatternCase{"a.mdb", "*.mdb", true}, PatternCase{"A.MDB", "*.mdb", true},
                                         PatternCase{"a.accdb", "*.mdb", false}, PatternCase{"README", "*.*", true},
                                         PatternCase{".hidden", "*.*", true}, PatternCase{"a.sdb", "*.*db", true},
                                         PatternCase{"a.accdb", "*.*db", true}, PatternCase{"a.db", "*.*db", true},
                                         PatternCase{"a.dbx", "*.*db", false}, PatternCase{"a.mdb.bak", "*.mdb", false},
                                         PatternCase{"ab.txt", "*.t?t", true}, PatternCase{"a.mdb", "*.t?t", false},
                                         PatternCase{"x.Ä", "*.ä", true}));

struct ListingTest : FolderScanTest {};

TEST_F(ListingTest, ListsMatchingRegularFilesHiddenOnesIncluded) {
    fs.addFile("/S/b.mdb");
    fs.addFile("/S/.a.mdb", archive | hidden);
    fs.addFile("/S/c.txt");
    fs.addFolder("/S/d.mdb");
    fs.addSpecial("/S/fifo.mdb");
    EXPECT_EQ(scan.ListFilesInFolder("/S", "*.mdb"), (QStringList{"b.mdb", ".a.mdb"}));
    EXPECT_EQ(scan.ListFilesInFolder("/S/", "*.*"), (QStringList{"b.mdb", ".a.mdb", "c.txt"}));
    EXPECT_EQ(scan.ListFilesInFolder("/missing", "*.*"), QStringList());
}

TEST_F(ListingTest, OneHundredAndOneFilesAreAllListed) {
    for (int i = 0; i < 101; ++i) fs.addFile(QStringLiteral("/S/f%1.mdb").arg(i, 3, 10, QLatin1Char('0')));
    const auto names = scan.ListFilesInFolder("/S", "*.mdb");
    ASSERT_EQ(names.size(), 101);
    EXPECT_EQ(names.front(), QStringLiteral("f000.mdb"));
    EXPECT_EQ(names.back(), QStringLiteral("f100.mdb"));
}

// "Add All File(s) In Folder" end to end on the fakes.
struct FolderAdderTest : FolderScanTest {
    platform::FakeMousePointer pointer;
    FolderAdder adder{fakes.services(), report, list, pointer};
    app::Settings settings{fakes.settings};

    void answer(const QString& extension, const QString& folder) {
        fakes.inputBox.answers.push_back(extension);
        fakes.folderBrowser.results.push_back(folder);
    }
};

TEST_F(FolderAdderTest, AddsTheFilesOfEachFolderInScanOrder) {
    fs.addFile("/A/a.mdb");
    fs.addFile("/A/x/z/z.mdb");
    fs.addFile("/A/y/y.mdb");
    fs.addFile("/A/x/x.mdb");
    fs.addFile("/A/x/x.txt");
    answer("mdb", "/A");
    adder.addFolder(nullptr);
    EXPECT_EQ(paths(), (QStringList{"/A/a.mdb", "/A/x/x.mdb", "/A/y/y.mdb", "/A/x/z/z.mdb"}));
    EXPECT_EQ(pointer.history, (std::vector<int>{platform::pointer::hourglass, platform::pointer::normal}));
    ASSERT_EQ(fakes.inputBox.asked.size(), 1u);
    EXPECT_EQ(fakes.inputBox.asked[0].prompt,
              QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc "
                             "files, etc.)"));
    EXPECT_EQ(fakes.inputBox.asked[0].title, std::nullopt);
    EXPECT_EQ(fakes.inputBox.asked[0].defaultAnswer, QStringLiteral("mdb"));
    EXPECT_FALSE(fakes.inputBox.asked[0].masked);
    ASSERT_EQ(fakes.folderBrowser.requests.size(), 1u);
    EXPECT_EQ(fakes.folderBrowser.requests[0].prompt, QStringLiteral("Please select folder:"));
    EXPECT_EQ(fakes.folderBrowser.requests[0].startFolder, QString());
    EXPECT_EQ(settings.lastFolder(), QStringLiteral("/A"));
}

TEST_F(FolderAdderTest, TheNextUseOffersTheLastAnswerAndFolder) {
    fs.addFile("/A/a.accdb");
    answer("accdb", "/A");
    adder.addFolder(nullptr);
    adder.addFolder(nullptr);  // cancelled at the extension question
    EXPECT_EQ(fakes.inputBox.asked[1].defaultAnswer, QStringLiteral("accdb"));
    answer("accdb", "/A");
    adder.addFolder(nullptr);
    EXPECT_EQ(fakes.folderBrowser.requests.back().startFolder, QStringLiteral("/A"));
    // Running it twice on the same folder lists every file twice.
    EXPECT_EQ(paths(), (QStringList{"/A/a.accdb", "/A/a.accdb"}));
}

TEST_F(FolderAdderTest, CancellingTheFolderKeepsTheNewExtensionButNotTheFolder) {
    settings.saveLastFolder("/old");
    answer("txt", QString());
    adder.addFolder(nullptr);
    EXPECT_EQ(settings.extension(), QStringLiteral("txt"));
    EXPECT_EQ(settings.lastFolder(), QStringLiteral("/old"));
    EXPECT_TRUE(pointer.history.empty());
    EXPECT_EQ(list.count(), 0);
}

TEST_F(FolderAdderTest, AnEmptyExtensionChangesNothing) {
    settings.saveExtension("accdb");
    adder.addFolder(nullptr);
    EXPECT_EQ(settings.extension(), QStringLiteral("accdb"));
    EXPECT_TRUE(fakes.folderBrowser.requests.empty());
}

TEST_F(FolderAdderTest, StarAddsEveryFileAlsoOneWithoutADot) {
    fs.addFile("/A/README");
    fs.addFile("/A/a.mdb");
    answer("*", "/A");
    adder.addFolder(nullptr);
    EXPECT_EQ(paths(), (QStringList{"/A/README", "/A/a.mdb"}));
}

TEST_F(FolderAdderTest, TildeNamesAndAttributes34AreSkipped) {
    fs.addFile("/A/~lock.mdb");
    fs.addFile("/A/h34.mdb", archive | hidden);
    fs.addFile("/A/h2.mdb", hidden);
    fs.addFile("/A/h35.mdb", archive | hidden | read_only);
    fs.addFile("/A/plain.mdb");
    answer("mdb", "/A");
    adder.addFolder(nullptr);
    EXPECT_EQ(paths(), (QStringList{"/A/h2.mdb", "/A/h35.mdb", "/A/plain.mdb"}));
}

TEST_F(FolderAdderTest, OneHundredAndOneMatchingFilesAreAllAdded) {
    for (int i = 0; i < 101; ++i) fs.addFile(QStringLiteral("/A/f%1.mdb").arg(i));
    answer("mdb", "/A");
    adder.addFolder(nullptr);
    EXPECT_EQ(list.count(), 101);
}

TEST_F(FolderAdderTest, TheRootGivesSingleSeparatorPaths) {
    fs.addFile("/r.mdb");
    fs.addFile("/A/a.mdb");
    answer("mdb", "/");
    adder.addFolder(nullptr);
    EXPECT_EQ(paths(), (QStringList{"/r.mdb", "/A/a.mdb"}));
}

TEST_F(FolderAdderTest, AFailureIsReportedAndThePointerStillGoesBack) {
    fakes.settings.failWrites = true;
    fs.addFile("/A/a.mdb");
    answer("mdb", "/A");
    adder.addFolder(nullptr);
    ASSERT_EQ(fakes.messageBox.shown.size(), 2u);  // the extension and the folder could not be stored
    EXPECT_TRUE(fakes.messageBox.shown[0].text.contains(QStringLiteral("Form1.PushButton7_Click at line 100")));
    EXPECT_TRUE(fakes.messageBox.shown[1].text.contains(QStringLiteral("Form1.PushButton7_Click at line 334")));
    EXPECT_EQ(paths(), QStringList{"/A/a.mdb"});
    EXPECT_EQ(pointer.value, platform::pointer::normal);
}

}  // namespace
}  // namespace ordovane::filelist
