#include "app/start_up.h"

#include "app/config.h"
#include "app/environment_check.h"
#include "app/settings.h"
#include "platform/application_title.h"
#include "platform/fake/fake_services.h"

#include <gtest/gtest.h>

namespace {

using namespace ordovane;

TEST(AppTitle, KeepsANameOfFortyCharactersOrFewerWhole) {
    const QString name35 = QStringLiteral("Ordovane Access Database Compactor");  // 34
    EXPECT_EQ(app::appTitleFor(name35 + QLatin1Char('s')), name35 + QLatin1Char('s'));
    const QString name40 = QString(40, QLatin1Char('x'));
    EXPECT_EQ(app::appTitleFor(name40), name40);
}

TEST(AppTitle, CutsALongNameWordByWordFromTheEnd) {
    const QString name50 = QStringLiteral("Ordovane Access Database Compactor For Many Folder");
    ASSERT_EQ(name50.size(), 50);
    EXPECT_EQ(app::appTitleFor(name50), QStringLiteral("Ordovane Access Database Compactor For"));  // 38
    EXPECT_EQ(app::appTitleFor(QString(50, QLatin1Char('y'))), QString(50, QLatin1Char('y')));  // no space: whole
}

TEST(AppTitle, SetAppTitleSetsTheProductName) {
    platform::setApplicationTitle(QString());
    app::SetAppTitle();
    EXPECT_EQ(platform::applicationTitle(), QStringLiteral("Ordovane"));
}

// Records what the start-up does to the window, in order.
class RecordingWindow : public app::StartUpWindow {
public:
    QStringList calls;
    platform::FakeMousePointer pointer;
    void applyFaceColours() override { calls << QStringLiteral("face"); }
    platform::MousePointer& windowPointer() override { return pointer; }
    void setCaption(const QString& caption) override { calls << QStringLiteral("caption ") + caption; }
    void setApplicationIcon() override { calls << QStringLiteral("icon"); }
    void addListColumn(const QString& caption) override { calls << QStringLiteral("column ") + caption; }
    void setListColumnWidth(int column, int twips) override {
        calls << QStringLiteral("width %1 %2").arg(column).arg(twips);
    }
};

struct StartUpTest : testing::Test {
    platform::FakeServices fakes;
    app::ErrorReport report{fakes.messageBox};
    RecordingWindow window;
    QStringList& calls = window.calls;

    void run() {
        app::StartUpSequence sequence(fakes.services(), report, window, [this] { calls << QStringLiteral("samples"); });
        sequence.Form_Load();
    }
};

TEST_F(StartUpTest, AFirstStartRecordsTheSamplesBeforeTheColumnsExist) {
    run();
    EXPECT_EQ(calls, (QStringList{"samples", "caption Ordovane", "icon", "column Access File(s)",
                                  "column Database Password (Optional)", "width 0 4500", "width 1 3000"}));
    EXPECT_TRUE(fakes.messageBox.shown.empty());
    EXPECT_TRUE(fakes.desktop.openedAddresses.isEmpty());
}

TEST_F(StartUpTest, SamplesAreNotRecordedAgainOnceSnapshotHoldsText) {
    app::Settings(fakes.settings).saveSnapshot(QStringLiteral("xyz"));
    run();
    EXPECT_FALSE(calls.contains(QStringLiteral("samples")));
}

TEST_F(StartUpTest, TheSkinFileGivesTheFaceColourFirst) {
    fakes.fileSystem.addFile(QStringLiteral("/opt/ordovane/x/o.cjs"));
    run();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.front(), QStringLiteral("face"));
}

TEST_F(StartUpTest, AHiddenSkinFileIsNotFound) {
    fakes.fileSystem.addFile(QStringLiteral("/opt/ordovane/x/o.cjs"),
                             platform::file_attribute::archive | platform::file_attribute::hidden);
    run();
    EXPECT_FALSE(calls.contains(QStringLiteral("face")));
}

TEST_F(StartUpTest, TheHandPointerIsLoadedOnlyWhenItsFileExists) {
    window.pointer.loadablePictures << QStringLiteral("/opt/ordovane/HAND-M.CUR");
    run();
    EXPECT_TRUE(window.pointer.picture.isEmpty());
    fakes.fileSystem.addFile(QStringLiteral("/opt/ordovane/HAND-M.CUR"));
    run();
    EXPECT_EQ(window.pointer.picture, QStringLiteral("/opt/ordovane/HAND-M.CUR"));
}

struct DrawCase {
    double draw;
    bool opens;
};

class HomePageReminder : public StartUpTest, public testing::WithParamInterface<DrawCase> {};

TEST_P(HomePageReminder, OpensTheHomePageOnlyOnADrawOfSeven) {
    fakes.random.draws = {GetParam().draw};
    run();
    EXPECT_EQ(fakes.desktop.openedAddresses.size(), GetParam().opens ? 1 : 0);
    if (GetParam().opens) {
        EXPECT_EQ(fakes.desktop.openedAddresses.front(), app::config::home_page);
    }
}

// Int(r * 100) + 1 is 7 for r in [0.06, 0.07).
INSTANTIATE_TEST_SUITE_P(Draws, HomePageReminder,
                         testing::Values(DrawCase{0.06, true}, DrawCase{0.0699, true}, DrawCase{0.07, false},
                                         DrawCase{0.0599, false}, DrawCase{0.0, false}, DrawCase{0.9999, false}));

TEST_F(StartUpTest, AFailingHomePageIsReportedAtStep108AndLoadingGoesOn) {
    fakes.random.draws = {0.065};
    fakes.desktop.succeed = false;
    run();
    ASSERT_EQ(fakes.messageBox.shown.size(), 1u);
    EXPECT_TRUE(fakes.messageBox.shown[0].text.contains(QStringLiteral("Form1.Form_Load at line 108")));
    EXPECT_TRUE(calls.contains(QStringLiteral("width 1 3000")));
}

TEST_F(StartUpTest, MissingAccessSupportIsReportedAfterTheColumns) {
    fakes.engines.connectionAvailable = false;
    fakes.messageBox.answers.clear();
    run();
    ASSERT_EQ(fakes.messageBox.shown.size(), 1u);
    EXPECT_EQ(fakes.messageBox.shown[0].text,
              QStringLiteral("Access is not installed on this computer. You need to have it installed to use this "
                             "software without error."));
    EXPECT_EQ(fakes.messageBox.shown[0].title, std::nullopt);
    EXPECT_EQ(fakes.messageBox.shown[0].icon, platform::MessageIcon::None);
    EXPECT_EQ(fakes.messageBox.shown[0].buttons, platform::MessageButtons::Ok);
    EXPECT_TRUE(calls.contains(QStringLiteral("width 1 3000")));
}

TEST_F(StartUpTest, AFailingSampleSetUpIsReportedAtItsStep) {
    app::StartUpSequence sequence(fakes.services(), report, window, [] { throw std::runtime_error("no samples"); });
    sequence.Form_Load();
    ASSERT_EQ(fakes.messageBox.shown.size(), 1u);
    EXPECT_TRUE(fakes.messageBox.shown[0].text.startsWith(QStringLiteral("no samples\r\nin Ventrobel2021/08/31.Form1.Form_Load at line 108")));
    EXPECT_TRUE(calls.contains(QStringLiteral("caption Ordovane")));
}

}  // namespace
