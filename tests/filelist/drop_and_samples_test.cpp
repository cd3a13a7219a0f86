#include "filelist/drop_handler.h"
#include "filelist/sample_files.h"

#include "app/config.h"
#include "app/settings.h"
#include "list_fixture.h"

namespace ordovane::filelist {
namespace {

struct DropTest : ListFixture {
    common::FileProcedures files{fakes.fileSystem, fakes.events};
    DropHandler drops{files, fakes.events, report, list};
};

TEST_F(DropTest, DataWithoutAFileListIsRefused) {
    EXPECT_FALSE(drops.acceptsDrag(false));
    EXPECT_TRUE(drops.acceptsDrag(true));
    list.setLocked(true);
    EXPECT_FALSE(drops.acceptsDrag(true));
}

TEST_F(DropTest, FilesAreAppendedAsGivenInOrder) {
    fakes.fileSystem.addFile("/d/report.txt");
    drops.drop({"/d/report.txt", "/d//missing.mdb", "/d/c.mdb"});
    EXPECT_EQ(paths(), (QStringList{"/d/report.txt", "/d//missing.mdb", "/d/c.mdb"}));
}

TEST_F(DropTest, FoldersAreScannedForEveryExtension) {
    fakes.fileSystem.addFile("/A/a.txt");
    fakes.fileSystem.addFile("/A/sub/b.mdb");
    fakes.fileSystem.addFile("/A/~tmp.mdb");
    fakes.fileSystem.addFile("/B/c", platform::file_attribute::archive | platform::file_attribute::hidden);  // 34
    fakes.fileSystem.addFile("/B/d");
    fakes.fileSystem.addFile("/f.mdb");
    drops.drop({"/A", "/f.mdb", "/B"});
    EXPECT_EQ(paths(), (QStringList{"/A/a.txt", "/A/sub/b.mdb", "/f.mdb", "/B/d"}));
}

class ThrowingOnce : public platform::FakeFileSystem {
public:
    std::optional<std::uint32_t> attributes(const QString& path) override {
        if (path == QLatin1String("/bad")) throw std::runtime_error("unreadable");
        return FakeFileSystem::attributes(path);
    }
};

TEST_F(ListFixture, AFailingDroppedItemIsSkippedAndTheOthersHandled) {
    ThrowingOnce fs;
    common::FileProcedures files(fs, fakes.events);
    DropHandler drops(files, fakes.events, report, list);
    drops.drop({"/a.mdb", "/bad", "/c.mdb"});
    EXPECT_EQ(paths(), (QStringList{"/a.mdb", "/c.mdb"}));
}

TEST(Scrambling, RoundTripsEveryByteFrom1To255) {
    QByteArray all;
    for (int code = 1; code <= 255; ++code) all.append(static_cast<char>(code));
    const QByteArray key = app::config::scramble_key.toUtf8();
    const QByteArray scrambled = scrambleBytes(all, key);
    for (const char c : scrambled) EXPECT_NE(c, '\0');
    EXPECT_EQ(unscrambleBytes(scrambled, key), all);
}

TEST(Scrambling, ASumOf255Stays255And256Becomes1) {
    const QByteArray key("v");  // 118
    EXPECT_EQ(static_cast<unsigned char>(scrambleBytes(QByteArray(1, char(137)), key)[0]), 255);
    EXPECT_EQ(static_cast<unsigned char>(scrambleBytes(QByteArray(1, char(138)), key)[0]), 1);
    EXPECT_EQ(static_cast<unsigned char>(unscrambleBytes(QByteArray(1, char(1)), key)[0]), 138);
    EXPECT_EQ(static_cast<unsigned char>(unscrambleBytes(QByteArray(1, char(118)), key)[0]), 255);
    // The key repeats every 8 characters.
    EXPECT_EQ(scrambleBytes(QByteArray("aaaaaaaaa"), "vardelun"), QByteArray("\xD7\xC2\xD3\xC5\xC6\xCD\xD6\xCF\xD7"));
}

TEST(Scrambling, TextsWithAnyLettersRoundTrip) {
    platform::FakeEventPump events;
    const QString path = QStringLiteral("/home/zoë/Данные/数据/|a.mdb");
    const QString scrambled = ScrambleText(path, app::config::scramble_key, events);
    EXPECT_NE(scrambled, path);
    for (const QChar c : scrambled) EXPECT_TRUE(c.unicode() >= 1 && c.unicode() <= 255);
    EXPECT_EQ(UnscrambleText(scrambled, app::config::scramble_key, events), path);
    EXPECT_EQ(events.calls, 2 * path.toUtf8().size());
}

struct SamplesTest : ListFixture {
    SampleFiles samples{fakes.services(), report};
    app::Settings settings{fakes.settings};
    void addSamples() {
        fakes.fileSystem.addFile("/opt/ordovane/Samples/one.mdb");
        fakes.fileSystem.addFile("/opt/ordovane/Samples/two.accdb");
        fakes.fileSystem.addFile("/opt/ordovane/Samples/three.mdb");
    }
    QString recorded() {
        return UnscrambleText(settings.snapshot(QString()), app::config::scramble_key, fakes.events);
    }
};

TEST_F(SamplesTest, TheSetUpRecordsTheSampleFilesScrambled) {
    addSamples();
    samples.SetUpSamples();
    EXPECT_EQ(recorded(), QStringLiteral("/opt/ordovane/Samples/one.mdb|/opt/ordovane/Samples/two.accdb|"
                                         "/opt/ordovane/Samples/three.mdb"));
    EXPECT_NE(settings.snapshot(QString()), recorded());
}

TEST_F(SamplesTest, AnEmptyOrMissingFolderRecordsEmptyText) {
    samples.SetUpSamples();
    EXPECT_EQ(fakes.settings.stored("Calderwyn", "Ordovane", "Snapshot"), QString());
    fakes.fileSystem.addFolder("/opt/ordovane/Samples");
    samples.SetUpSamples();
    EXPECT_EQ(settings.snapshot("unset"), QString());
}

TEST_F(SamplesTest, LoadingAddsTheRecordedFilesOnceAndAsksEveryTime) {
    addSamples();
    samples.SetUpSamples();
    fakes.messageBox.answers = {platform::MessageAnswer::No, platform::MessageAnswer::Yes};
    samples.PushButton6_Click(list);
    EXPECT_EQ(paths(), (QStringList{"/opt/ordovane/Samples/one.mdb", "/opt/ordovane/Samples/two.accdb",
                                    "/opt/ordovane/Samples/three.mdb"}));
    samples.PushButton6_Click(list);
    EXPECT_EQ(list.count(), 3);
    ASSERT_EQ(fakes.messageBox.shown.size(), 2u);
    for (const auto& shown : fakes.messageBox.shown) {
        EXPECT_EQ(shown.text, QStringLiteral("Would you like this software to open the folder where these sample files "
                                             "are stored (so that you can view them before working with them)?"));
        EXPECT_EQ(shown.buttons, platform::MessageButtons::YesNo);
        EXPECT_EQ(shown.icon, platform::MessageIcon::None);
        EXPECT_EQ(shown.title, std::nullopt);
    }
    EXPECT_EQ(fakes.desktop.openedFolders, QStringList{"/opt/ordovane/Samples/"});
}

TEST_F(SamplesTest, DeletedSamplesAreSkippedAndTheComparisonIsExact) {
    addSamples();
    samples.SetUpSamples();
    fakes.fileSystem.forceDeleteFile("/opt/ordovane/Samples/two.accdb");
    list.append("/OPT/ordovane/Samples/one.mdb");
    samples.LoadSamples(list);
    EXPECT_EQ(paths(), (QStringList{"/OPT/ordovane/Samples/one.mdb", "/opt/ordovane/Samples/one.mdb",
                                    "/opt/ordovane/Samples/three.mdb"}));
    EXPECT_TRUE(fakes.desktop.openedFolders.isEmpty());
}

TEST_F(SamplesTest, NothingRecordedAddsNothingButStillAsks) {
    samples.LoadSamples(list);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(fakes.messageBox.shown.size(), 1u);
}

TEST(InList, ComparesWholePathsExactly) {
    FileListModel list;
    EXPECT_FALSE(IsInList(list, "/a.mdb"));
    list.append("/a.mdb");
    list.append("/b.mdb");
    EXPECT_TRUE(IsInList(list, "/b.mdb"));
    EXPECT_FALSE(IsInList(list, "/A.mdb"));
    EXPECT_FALSE(IsInList(list, "/a.md"));
}

}  // namespace
}  // namespace ordovane::filelist
