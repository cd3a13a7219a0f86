// While a run is in progress nothing may change the main window's list.

#include "fake_temporary_area.h"
#include "filelist/main_window.h"
#include "platform/fake/fake_services.h"
#include "reduction/reduction_run.h"
#include "desktop/run_assembly.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QDropEvent>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace ordovane::desktop {
using results::ResultsWindow;
namespace {

// Answers size queries from the in-memory file system, so a copy written during a run has its
// length at once. A path that does not exist counts as 0 bytes instead of failing.
class SizesOfFakes final : public reduction::FileSizes {
public:
    explicit SizesOfFakes(platform::FakeFileSystem& fs) : fs_(fs) {}
    std::int64_t FileSize2(const QString& path) override { return fs_.exists(path) ? fs_.content(path).size() : 0; }

private:
    platform::FakeFileSystem& fs_;
};

// A move names no button of its own, because Qt reports the held ones in `buttons`; press and
// release name the left button. sendEvent handles the event before it returns and leaves ownership
// with the caller, so a stack event will do and its effect can be read right afterwards.
void sendMouse(QWidget* target, QEvent::Type type, QPoint where, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(where), QPointF(target->mapToGlobal(where)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Presses on row `from`, moves over row `to` and lets go, as a user dragging a row does.
void dragRow(filelist::MainWindow& window, int from, int to) {
    // Both points are taken before the press, while the rows are still in their old places.
    // visualRect gives viewport coordinates, so the events go to the viewport. The release passes
    // no buttons since Qt reports the state after the event.
    QTreeView& view = window.listView();
    const QPoint a = view.visualRect(window.fileList().index(from, 0)).center();
    const QPoint b = view.visualRect(window.fileList().index(to, 0)).center();
    sendMouse(view.viewport(), QEvent::MouseButtonPress, a, Qt::LeftButton);
    sendMouse(view.viewport(), QEvent::MouseMove, b, Qt::LeftButton);
    sendMouse(view.viewport(), QEvent::MouseButtonRelease, b, Qt::NoButton);
}

// Drops a file from outside onto the list; true when the list accepted it.
bool dropFile(filelist::MainWindow& window, const QString& path) {
    QWidget* viewport = window.listView().viewport();
    // Both events only point to this data, so it must outlive them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint where = viewport->rect().center();
    QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    // Sent whether or not the enter event was accepted, so the result shows how the drop itself
    // was handled.
    QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}

QStringList paths(filelist::MainWindow& window) {
    QStringList result;
    for (const auto& entry : window.fileList().entries()) result << entry.path;
    return result;
}

// Wires a main window, a results window and a run to fake services. The members stand in
// dependency order: later ones are built from earlier ones and destruction runs backwards, so
// moving one up can bind it to an object that does not exist yet.
class RunLockTest : public testing::Test {
protected:
    void SetUp() override {
        window.addListColumn(QStringLiteral("Access File(s)"));
        window.addListColumn(QStringLiteral("Database Password (Optional)"));
        for (const char* path : {"/data/a.mdb", "/data/b.mdb"}) {
            fakes.fileSystem.addFile(QString::fromLatin1(path), platform::file_attribute::archive, "source");
            window.fileList().append(QString::fromLatin1(path));
        }
        fakes.fileSystem.addFolder(QStringLiteral("/tmp"));
        // Names qarvin11111111 and qarvin22222222 for the two copies.
        for (double draw : {0.0, 0.2})
            for (int digit = 0; digit < 8; ++digit) fakes.random.draws.push_back(draw);
        // The rows need a laid-out view before visualRect can place them. Showing the window also
        // gives the later check that it is hidden a meaning.
        window.show();
    }

    platform::FakeServices fakes;
    app::ErrorReport report{fakes.messageBox};
    filelist::MainWindow window{fakes.services(), report};
    reduction::FakeTemporaryArea area{fakes.fileSystem};
    reduction::DirectEngineCalls calls;
    SizesOfFakes sizes{fakes.fileSystem};
    MainWindowForRun mainView{window};
    ResultsWindow results{fakes.services(), report, area};
    reduction::ReductionRun run{reduction::RunParts{fakes.services(), report, sizes, area, fakes.random, calls}, mainView,
                                results};
};

// Control for the locked case: the same drag that must fail during a run turns a, b into b, a
// here.
TEST_F(RunLockTest, RowDragMovesRowsOutsideARun) {
    dragRow(window, 0, 1);
    EXPECT_EQ(paths(window), (QStringList{QStringLiteral("/data/b.mdb"), QStringLiteral("/data/a.mdb")}));
}

TEST_F(RunLockTest, DropAddsAFileOutsideARun) {
    fakes.fileSystem.addFile(QStringLiteral("/data/c.mdb"), platform::file_attribute::archive, "source");
    EXPECT_TRUE(dropFile(window, QStringLiteral("/data/c.mdb")));
    EXPECT_EQ(window.fileList().count(), 3);
}

TEST_F(RunLockTest, DuringARunADropIsRefused) {
    fakes.fileSystem.addFile(QStringLiteral("/data/c.mdb"), platform::file_attribute::archive, "source");
    // Both start at values the test rejects, so a hook that is never called fails the test.
    bool accepted = true;
    int countDuringRun = -1;
    // Called from inside the compaction step, so the drop happens in the middle of the run. Only
    // the first call tries it; each call leaves a Temp.mdb in the newest temporary folder as the
    // compacted copy.
    fakes.engines.onCompact = [&](const QString&) {
        if (countDuringRun < 0) {
            accepted = dropFile(window, QStringLiteral("/data/c.mdb"));
            countDuringRun = window.fileList().count();
        }
        fakes.fileSystem.addFile(area.created.back() + QStringLiteral("/Temp.mdb"), platform::file_attribute::archive, "c");
    };
    run.PushButton9_Click();
    EXPECT_FALSE(accepted);
    EXPECT_EQ(countDuringRun, 2);
    EXPECT_EQ(window.fileList().count(), 2);
}

TEST_F(RunLockTest, DuringARunRowDragIsRefusedAndTheButtonsAreOff) {
    std::vector<bool> enabled;
    QStringList seen;
    bool tried = false;
    fakes.engines.onCompact = [&](const QString&) {
        if (!tried) {
            tried = true;
            dragRow(window, 0, 1);
            seen = paths(window);
            // The flags follow this order: the first belongs to button 1, the last to button 9.
            for (int number : {1, 3, 5, 6, 7, 8, 9}) enabled.push_back(window.button(number)->isEnabled());
            // Removal and clearing do nothing while busy.
            window.PushButton5_Click();
        }
        fakes.fileSystem.addFile(area.created.back() + QStringLiteral("/Temp.mdb"), platform::file_attribute::archive, "c");
    };
    run.PushButton9_Click();
    ASSERT_TRUE(tried);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("/data/a.mdb"), QStringLiteral("/data/b.mdb")}));
    // Help stays available; everything that changes the list or starts a run is off.
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, false, false, false, false}));
    // PushButton5_Click was called directly, past the disabled button, so a count of 2 shows that
    // the handler itself removed nothing.
    EXPECT_EQ(window.fileList().count(), 2);
    // Afterwards the list is free again and each file was paired with its own copy.
    EXPECT_FALSE(window.fileList().isLocked());
    EXPECT_TRUE(window.button(9)->isEnabled());
    ASSERT_NE(results.record(), nullptr);
    ASSERT_EQ(results.record()->items.size(), 2u);
    EXPECT_EQ(results.record()->items[0].sourcePath, QStringLiteral("/data/a.mdb"));
    EXPECT_EQ(results.listView().topLevelItem(0)->text(0), QStringLiteral("a.mdb"));
    EXPECT_TRUE(results.isVisible());
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace ordovane::desktop
