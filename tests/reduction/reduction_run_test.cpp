#include "reduction/reduction_run.h"

#include "fake_temporary_area.h"
#include "platform/fake/fake_services.h"

#include <gtest/gtest.h>

#include <map>

namespace ordovane::reduction {
namespace {

using platform::EngineFailure;

class FakeMainWindow final : public RunMainWindow {
public:
    std::vector<RunEntry> list;
    platform::FakeMousePointer windowPointer;
    std::vector<int> progressValues;
    QStringList progressTexts;
    bool locked = false;
    std::vector<bool> lockHistory;
    bool hidden = false;
    QStringList order;  // what happened at the end, in order

    int entryCount() override { return static_cast<int>(list.size()); }
    std::vector<RunEntry> entries() override { return list; }
    platform::MousePointer& pointer() override { return windowPointer; }
    void setProgressValue(int value) override {
        progressValues.push_back(value);
        order << QStringLiteral("value %1").arg(value);
    }
    void setProgressText(const QString& text) override {
        progressTexts << text;
        order << text;
    }
    void setListLocked(bool value) override {
        locked = value;
        lockHistory.push_back(value);
    }
    void hideWindow() override {
        hidden = true;
        order << QStringLiteral("hide main");
    }
};

class FakeResults final : public RunResults {
public:
    struct Row {
        QString name, before, after;
    };
    std::vector<Row> rows;
    std::shared_ptr<RunRecord> record;
    int clears = 0;
    bool shown = false;
    QStringList* order = nullptr;

    void clearRows() override {
        ++clears;
        rows.clear();
    }
    void setRecord(std::shared_ptr<RunRecord> r) override { record = std::move(r); }
    int addRow(const QString& name) override {
        rows.push_back({name, {}, {}});
        return static_cast<int>(rows.size()) - 1;
    }
    void setRowText(int row, int column, const QString& text) override {
        auto& r = rows.at(static_cast<std::size_t>(row));
        (column == 1 ? r.before : r.after) = text;
    }
    void showResults() override {
        shown = true;
        if (order) *order << QStringLiteral("show results");
    }
};

class FakeSizes final : public FileSizes {
public:
    explicit FakeSizes(platform::FakeFileSystem& fs) : fs_(fs) {}
    std::int64_t FileSize2(const QString& path) override { return fs_.exists(path) ? fs_.content(path).size() : 0; }

private:
    platform::FakeFileSystem& fs_;
};

class ReductionRunTest : public testing::Test {
protected:
    void SetUp() override {
        fakes.environment.temp = QStringLiteral("/tmp");
        fakes.fileSystem.addFolder(QStringLiteral("/tmp"));
        results.order = &main.order;
        // Names qarvin11111111, qarvin22222222, ... for the copies in list order.
        for (int name = 0; name < 9; ++name)
            for (int digit = 0; digit < 8; ++digit) fakes.random.draws.push_back((name + 0.5) / 9.0);
        // The engine writes a smaller database to the work file of the run's folder.
        fakes.engines.onCompact = [this](const QString&) {
            seenLocked.push_back(main.locked);
            seenPointer.push_back(main.windowPointer.value);
            fakes.fileSystem.addFile(area.created.back() + QStringLiteral("/Temp.mdb"), platform::file_attribute::archive,
                                     QByteArray(1500, 'c'));
        };
    }

    void addSource(const QString& path, int size = 3000, const QString& password = {}) {
        fakes.fileSystem.addFile(path, platform::file_attribute::archive, QByteArray(size, 's'));
        main.list.push_back({path, password});
    }

    platform::FakeServices fakes;
    FakeTemporaryArea area{fakes.fileSystem};
    DirectEngineCalls calls;
    FakeSizes sizes{fakes.fileSystem};
    app::ErrorReport report{fakes.messageBox};
    FakeMainWindow main;
    FakeResults results;
    ReductionRun run{RunParts{fakes.services(), report, sizes, area, fakes.random, calls}, main, results};
    std::vector<bool> seenLocked;
    std::vector<int> seenPointer;
};

TEST_F(ReductionRunTest, EmptyListSaysSoAndTouchesNothing) {
    run.PushButton9_Click();
    ASSERT_EQ(fakes.messageBox.shown.size(), 1u);
    EXPECT_EQ(fakes.messageBox.shown[0].text, QStringLiteral("No files added."));
    EXPECT_FALSE(fakes.messageBox.shown[0].title.has_value());
    EXPECT_EQ(fakes.messageBox.shown[0].icon, platform::MessageIcon::None);
    EXPECT_EQ(main.windowPointer.history, (std::vector<int>{11, 0}));
    EXPECT_EQ(results.clears, 0);
    EXPECT_FALSE(results.shown);
    EXPECT_FALSE(main.hidden);
    EXPECT_FALSE(main.locked);
}

TEST_F(ReductionRunTest, ThreeDatabasesRunThirtyThreeSixtySixHundred) {
    addSource(QStringLiteral("/data/a.mdb"));
    addSource(QStringLiteral("/data/b.MDB"));
    addSource(QStringLiteral("/data/c.accdb"));
    run.PushButton9_Click();
    EXPECT_EQ(main.progressValues, (std::vector<int>{33, 66, 100, 0}));
    EXPECT_EQ(main.progressTexts, (QStringList{QStringLiteral("Processing: a.mdb"), QStringLiteral("Processing: b.MDB"),
                                               QStringLiteral("Processing: c.accdb"), QStringLiteral("Progress Bar")}));
    ASSERT_EQ(results.rows.size(), 3u);
    EXPECT_EQ(results.rows[1].name, QStringLiteral("b.MDB"));
    EXPECT_EQ(results.rows[1].before, QStringLiteral("3 KB"));
    EXPECT_EQ(results.rows[1].after, QStringLiteral("1 KB"));
    ASSERT_TRUE(results.record);
    EXPECT_EQ(results.record->temporaryPaths().size(), 3);
    for (const auto& item : results.record->items) EXPECT_TRUE(item.reduced);
    // The end, in its order.
    EXPECT_EQ(main.order.mid(main.order.size() - 4),
              (QStringList{QStringLiteral("value 0"), QStringLiteral("Progress Bar"), QStringLiteral("show results"),
                           QStringLiteral("hide main")}));
    EXPECT_EQ(main.windowPointer.value, platform::pointer::normal);
    // During every compaction the list was locked and the pointer the hourglass; afterwards unlocked.
    EXPECT_EQ(seenLocked, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(seenPointer, (std::vector<int>{11, 11, 11}));
    EXPECT_FALSE(main.locked);
}

TEST_F(ReductionRunTest, ProgressValueIsTheWholePartOfTheShare) {
    const int cases[][3] = {{1, 3, 33}, {2, 3, 66}, {3, 3, 100}, {1, 1, 100}, {29, 100, 29}, {1, 7, 14}, {6, 7, 85}};
    for (const auto& c : cases) EXPECT_EQ(progressValue(c[0], c[1]), c[2]) << c[0] << "/" << c[1];
}

TEST_F(ReductionRunTest, TextFileGetsItsMessageAndNothingElse) {
    main.list.push_back({QStringLiteral("/data/a.txt"), {}});
    addSource(QStringLiteral("/data/b.mdb"));
    run.PushButton9_Click();
    ASSERT_EQ(fakes.messageBox.shown.size(), 1u);
    EXPECT_EQ(fakes.messageBox.shown[0].text,
              QStringLiteral("Error #191014: File /data/a.txt\r\nprobably not a database.\r\nPlease email "
                             "support@ordovane.example with a screenshot of this message if you have any questions."));
    EXPECT_EQ(fakes.messageBox.shown[0].title, QStringLiteral("Application Error"));
    EXPECT_EQ(fakes.messageBox.shown[0].icon, platform::MessageIcon::Exclamation);
    ASSERT_EQ(results.record->items.size(), 1u);
    EXPECT_EQ(results.record->items[0].sourcePath, QStringLiteral("/data/b.mdb"));
    // The text file does not move the progress bar: entry 2 of 2 is 100.
    EXPECT_EQ(main.progressValues, (std::vector<int>{100, 0}));
    EXPECT_EQ(results.record->listPaths, (QStringList{QStringLiteral("/data/a.txt"), QStringLiteral("/data/b.mdb")}));
}

TEST_F(ReductionRunTest, OnlyTextFilesStillShowTheEmptyResults) {
    main.list.push_back({QStringLiteral("/data/a.txt"), {}});
    run.PushButton9_Click();
    EXPECT_TRUE(results.shown);
    EXPECT_TRUE(main.hidden);
    EXPECT_TRUE(results.rows.empty());
    EXPECT_TRUE(area.created.isEmpty());  // no copy, no private folder
}

TEST_F(ReductionRunTest, TakenTemporaryNameIsDrawnAgain) {
    addSource(QStringLiteral("/data/a.mdb"));
    // The first draw gives qarvin11111111; that name is taken in the run's folder.
    fakes.fileSystem.addFile(QStringLiteral("/tmp/ordovane-run1/qarvin11111111.mdb"), platform::file_attribute::archive,
                             "someone else's");
    run.PushButton9_Click();
    ASSERT_EQ(results.record->items.size(), 1u);
    EXPECT_EQ(results.record->items[0].temporaryPath, QStringLiteral("/tmp/ordovane-run1/qarvin22222222.mdb"));
    EXPECT_EQ(fakes.fileSystem.content(QStringLiteral("/tmp/ordovane-run1/qarvin11111111.mdb")),
              QByteArray("someone else's"));
}

TEST_F(ReductionRunTest, CopiesLiveInThePrivateFolderWithTheFileNamesExtension) {
    addSource(QStringLiteral("/srv/x.db/backup"));
    addSource(QStringLiteral("/data/y.ACCDB"));
    run.PushButton9_Click();
    ASSERT_EQ(area.created, QStringList{QStringLiteral("/tmp/ordovane-run1")});
    ASSERT_EQ(results.record->items.size(), 2u);
    EXPECT_TRUE(results.record->items[0].temporaryPath.startsWith(QStringLiteral("/tmp/ordovane-run1/qarvin")));
    EXPECT_TRUE(results.record->items[0].temporaryPath.endsWith(QStringLiteral(".backup")));
    EXPECT_TRUE(results.record->items[1].temporaryPath.endsWith(QStringLiteral(".ACCDB")));
    EXPECT_EQ(results.record->items[0].temporaryPath.size(), QStringLiteral("/tmp/ordovane-run1/qarvin12345678.backup").size());
    // The work file was in the private folder and is gone.
    ASSERT_FALSE(fakes.engines.jetCalls.empty());
    EXPECT_TRUE(fakes.engines.jetCalls[0].destConnection.contains(QStringLiteral("/tmp/ordovane-run1/Temp.mdb")));
    EXPECT_FALSE(fakes.fileSystem.exists(QStringLiteral("/tmp/ordovane-run1/Temp.mdb")));
    // Each source copied in and the compacted file copied back: scratch copies, not waited for on the disk.
    ASSERT_EQ(fakes.fileSystem.copies.size(), 4u);
    for (const auto& [destination, kind] : fakes.fileSystem.copies) {
        EXPECT_TRUE(destination.startsWith(QStringLiteral("/tmp/ordovane-run1/qarvin"))) << destination.toStdString();
        EXPECT_EQ(kind, platform::CopyKind::scratch) << destination.toStdString();
    }
}

TEST_F(ReductionRunTest, FailedCompactionKeepsItsItemButGetsNoRow) {
    addSource(QStringLiteral("/data/a.mdb"), 3000, QStringLiteral("wrong"));
    addSource(QStringLiteral("/data/b.mdb"));
    fakes.engines.jetOutcomes.push_back(EngineFailure{platform::engine_code::wrong_password, QStringLiteral("no")});
    run.PushButton9_Click();
    ASSERT_EQ(results.record->items.size(), 2u);
    EXPECT_FALSE(results.record->items[0].reduced);
    EXPECT_TRUE(results.record->items[1].reduced);
    ASSERT_EQ(results.rows.size(), 1u);
    EXPECT_EQ(results.rows[0].name, QStringLiteral("b.mdb"));
    EXPECT_TRUE(fakes.messageBox.shown.empty());
    EXPECT_TRUE(fakes.engines.jetCalls[0].sourceConnection.endsWith(QStringLiteral("Password = wrong")));
}

TEST_F(ReductionRunTest, MissingSourceGetsNoRowAndNoMessage) {
    main.list.push_back({QStringLiteral("/data/gone.mdb"), {}});
    run.PushButton9_Click();
    ASSERT_EQ(results.record->items.size(), 1u);
    EXPECT_FALSE(results.record->items[0].reduced);
    EXPECT_TRUE(results.rows.empty());
    EXPECT_TRUE(fakes.messageBox.shown.empty());
}

TEST_F(ReductionRunTest, AbandonedRunStopsRemovesItsCopiesAndShowsNoResults) {
    addSource(QStringLiteral("/data/a.mdb"));
    addSource(QStringLiteral("/data/b.mdb"));
    int stops = 0;
    bool ended = false;
    run.setStopper([&] { ++stops; });
    // The user closes the main window while the first file is compacted.
    fakes.engines.onCompact = [&](const QString&) {
        if (!run.isRunning()) return;
        run.abandon([&] { ended = true; });
    };
    fakes.engines.jetOutcomes.push_back(EngineFailure{platform::engine_code::aborted, QStringLiteral("stopped")});
    run.PushButton9_Click();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(ended);
    EXPECT_EQ(fakes.engines.jetCalls.size(), 1u);  // b.mdb is never taken
    EXPECT_FALSE(results.shown);
    EXPECT_FALSE(main.locked);
    ASSERT_EQ(results.record->items.size(), 1u);
    EXPECT_FALSE(fakes.fileSystem.exists(results.record->items[0].temporaryPath));
    EXPECT_EQ(area.removed, QStringList{QStringLiteral("/tmp/ordovane-run1")});
}

TEST_F(ReductionRunTest, SecondPressDuringARunIsRefused) {
    addSource(QStringLiteral("/data/a.mdb"));
    int nested = 0;
    fakes.engines.onCompact = [&](const QString&) {
        if (nested++ == 0) run.PushButton9_Click();
        fakes.fileSystem.addFile(area.created.back() + QStringLiteral("/Temp.mdb"), platform::file_attribute::archive,
                                 "c");
    };
    run.PushButton9_Click();
    EXPECT_EQ(fakes.engines.jetCalls.size(), 1u);
    EXPECT_EQ(results.clears, 1);
}

}  // namespace
}  // namespace ordovane::reduction
