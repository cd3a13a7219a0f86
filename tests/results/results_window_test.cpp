#include "results/results_window.h"

#include "fake_temporary_area.h"
#include "platform/fake/fake_services.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace ordovane::results {
namespace {

const QString app_name = QStringLiteral("Calderwyn");
const QString section = QStringLiteral("Ordovane");

class ResultsWindowTest : public testing::Test {
protected:
    std::optional<QString> stored(const QString& key) { return fakes.settings.stored(app_name, section, key); }

    // A run's record with two copies in the private folder.
    std::shared_ptr<reduction::RunRecord> recordWithCopies() {
        auto record = std::make_shared<reduction::RunRecord>();
        record->folder = QStringLiteral("/tmp/ordovane-run1");
        for (const char* name : {"qarvin11111111.mdb", "qarvin22222222.accdb"}) {
            const QString copy = record->folder + QLatin1Char('/') + QString::fromLatin1(name);
            fakes.fileSystem.addFile(copy, platform::file_attribute::archive, "copy");
            record->items.push_back({QStringLiteral("/data/x"), copy, true});
        }
        return record;
    }

    platform::FakeServices fakes;
    reduction::FakeTemporaryArea area{fakes.fileSystem};
    app::ErrorReport report{fakes.messageBox};
    ResultsWindow window{fakes.services(), report, area};
};

TEST_F(ResultsWindowTest, FirstTouchLoadsWithTheDesktopFolderAndStoresIt) {
    EXPECT_FALSE(window.isLoaded());
    window.clearRows();
    EXPECT_TRUE(window.isLoaded());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.outputFolderBox().text(), QStringLiteral("/home/user/Desktop/"));
    EXPECT_EQ(stored(QStringLiteral("Output Folder")), QStringLiteral("/home/user/Desktop/"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Ordovane"));
}

TEST_F(ResultsWindowTest, StoredFolderWinsEvenWhenEmpty) {
    for (const char* value : {"", "/srv/out/"}) {
        platform::FakeServices local;
        local.settings.values[{app_name, section, QStringLiteral("Output Folder")}] = QString::fromUtf8(value);
        app::ErrorReport localReport{local.messageBox};
        ResultsWindow other{local.services(), localReport, area};
        other.clearRows();
        EXPECT_EQ(other.outputFolderBox().text(), QString::fromUtf8(value));
        EXPECT_EQ(local.settings.stored(app_name, section, QStringLiteral("Output Folder")), QString::fromUtf8(value));
    }
}

TEST_F(ResultsWindowTest, ThreeColumnsWithTheirWidths) {
    window.clearRows();
    QTreeWidget& list = window.listView();
    ASSERT_EQ(list.columnCount(), 3);
    const QTreeWidgetItem* header = list.headerItem();
    EXPECT_EQ(header->text(0), QStringLiteral("Preview"));
    EXPECT_EQ(header->text(1), QStringLiteral("Size Before"));
    EXPECT_EQ(header->text(2), QStringLiteral("Size After"));
    EXPECT_EQ(list.columnWidth(0), window.twips(4800));
    EXPECT_EQ(list.columnWidth(1), window.twips(1300));
    EXPECT_EQ(list.columnWidth(2), window.twips(1300));
    EXPECT_EQ(window.button(6)->text(), QStringLiteral("Save Results"));
    EXPECT_EQ(window.button(7)->text(), QStringLiteral("..."));
    EXPECT_EQ(window.button(8)->text(), QStringLiteral("< Back"));
}

TEST_F(ResultsWindowTest, EveryChangeOfTheBoxIsStored) {
    window.clearRows();
    window.outputFolderBox().setText(QStringLiteral("/typed"));
    EXPECT_EQ(stored(QStringLiteral("Output Folder")), QStringLiteral("/typed"));
    window.outputFolderBox().setText(QString());
    EXPECT_EQ(stored(QStringLiteral("Output Folder")), QString());
}

TEST_F(ResultsWindowTest, BrowsingSetsTheBox) {
    window.clearRows();
    fakes.folderBrowser.results.push_back(QStringLiteral("/srv/out"));
    window.PushButton7_Click();
    EXPECT_EQ(window.outputFolderBox().text(), QStringLiteral("/srv/out/"));
    EXPECT_EQ(stored(QStringLiteral("Output Folder")), QStringLiteral("/srv/out/"));
    EXPECT_EQ(stored(QStringLiteral("LastFolderDot")), QStringLiteral("/srv/out"));
}

TEST_F(ResultsWindowTest, BackDeletesTheCopiesShowsTheMainWindowAndHides) {
    bool mainShown = false;
    window.setMainWindowShower([&] { mainShown = true; });
    window.clearRows();
    const auto record = recordWithCopies();
    window.setRecord(record);
    window.addRow(QStringLiteral("x.mdb"));
    window.showResults();
    EXPECT_TRUE(window.isVisible());
    window.PushButton8_Click();
    for (const auto& item : record->items) EXPECT_FALSE(fakes.fileSystem.exists(item.temporaryPath));
    EXPECT_EQ(area.removed, QStringList{QStringLiteral("/tmp/ordovane-run1")});
    EXPECT_TRUE(mainShown);
    EXPECT_FALSE(window.isVisible());
    // Rows and the (stale) paths stay until the next run.
    EXPECT_EQ(window.listView().topLevelItemCount(), 1);
    EXPECT_EQ(window.mColFiles().size(), 2);
}

TEST_F(ResultsWindowTest, BackAfterARunWithoutCopies) {
    bool mainShown = false;
    window.setMainWindowShower([&] { mainShown = true; });
    window.clearRows();
    window.setRecord(std::make_shared<reduction::RunRecord>());
    window.PushButton8_Click();
    EXPECT_TRUE(mainShown);
    EXPECT_TRUE(fakes.messageBox.shown.empty());
}

TEST_F(ResultsWindowTest, ClosingDeletesTheCopiesAndEndsTheApplication) {
    bool ended = false;
    window.setEndHandler([&] { ended = true; });
    window.clearRows();
    const auto record = recordWithCopies();
    window.setRecord(record);
    window.showResults();
    window.close();
    EXPECT_TRUE(ended);
    for (const auto& item : record->items) EXPECT_FALSE(fakes.fileSystem.exists(item.temporaryPath));
}

TEST_F(ResultsWindowTest, SessionEndDeletesTheCopies) {
    window.clearRows();
    const auto record = recordWithCopies();
    window.setRecord(record);
    window.sessionEnding();
    for (const auto& item : record->items) EXPECT_FALSE(fakes.fileSystem.exists(item.temporaryPath));
    EXPECT_TRUE(record->copiesDeleted);
}

TEST_F(ResultsWindowTest, PointerIsTheHandOverButtonsUnlessBusy) {
    window.clearRows();
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(window.button(6), &enter);
    EXPECT_EQ(window.windowPointer().pointer(), platform::pointer::custom);
    QCoreApplication::sendEvent(&window.outputFolderBox(), &enter);
    EXPECT_EQ(window.windowPointer().pointer(), platform::pointer::normal);
    window.windowPointer().setPointer(platform::pointer::hourglass);
    QCoreApplication::sendEvent(window.button(8), &enter);
    EXPECT_EQ(window.windowPointer().pointer(), platform::pointer::hourglass);
}

}  // namespace
}  // namespace ordovane::results
