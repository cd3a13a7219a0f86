#include "app/error_report.h"

#include "app/locations.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/failure.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace ordovane;

TEST(ErrorReportText, HasTheExactForm) {
    EXPECT_EQ(app::errorReportText(QStringLiteral("File not found"), app::location::form1_clear_list, 100),
              QStringLiteral("File not found\r\nin Ventrobel2021/08/31.Form1.PushButton5_Click at line 100\r\r"
                             "Please email screenshot of this message to support@ordovane.example"));
}

TEST(ErrorReportText, BeginsWithTheLineBreakWhenTheDescriptionIsEmpty) {
    EXPECT_TRUE(app::errorReportText(QString(), app::location::folder_scan, 138)
                    .startsWith(QStringLiteral("\r\nin Harrowdeen2021/08/31.AddFolder.GetSubDirectories2016 at line 138\r\r")));
}

struct GuardTest : testing::Test {
    platform::FakeMessageBox boxes;
    app::ErrorReport report{boxes};
};

TEST_F(GuardTest, ReportsAFailureAndGoesOnWithTheNextStep) {
    app::Guard guard(report, app::location::form1_help);
    std::vector<int> ran;
    guard.step(100, [&] { ran.push_back(100); });
    const bool ok = guard.step(102, [&] {
        throw platform::Failure(platform::failure_number::path_not_found, QStringLiteral("Path not found"));
        ran.push_back(-1);
    });
    guard.step(104, [&] { ran.push_back(104); });

    EXPECT_FALSE(ok);
    EXPECT_EQ(ran, (std::vector<int>{100, 104}));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, app::errorReportText(QStringLiteral("Path not found"), app::location::form1_help, 102));
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Application Error"));
    EXPECT_EQ(boxes.shown[0].icon, platform::MessageIcon::Exclamation);
    EXPECT_EQ(boxes.shown[0].buttons, platform::MessageButtons::Ok);
}

TEST_F(GuardTest, AFailureInTheFirstStepReportsStep100) {
    app::Guard guard(report, app::location::form1_load);
    guard.step(100, [] { throw std::runtime_error("boom"); });
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("boom\r\nin Ventrobel2021/08/31.Form1.Form_Load at line 100\r\r")));
}

// A procedure without a guard of its own.
void unguardedCallee(int depth) {
    if (depth == 0) throw platform::Failure(platform::failure_number::permission_denied, QStringLiteral("Permission denied"));
    unguardedCallee(depth - 1);
}

TEST_F(GuardTest, AFailureInAnUnguardedCalleeIsReportedAtTheCallersStep) {
    app::Guard guard(report, app::location::form1_add_folder);
    guard.step(100, [] {});
    guard.step(112, [] { unguardedCallee(3); });
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              app::errorReportText(QStringLiteral("Permission denied"), app::location::form1_add_folder, 112));
}

TEST_F(GuardTest, EveryFailingStepGetsItsOwnReport) {
    app::Guard guard(report, app::location::form2_back);
    guard.step(100, [] { throw std::runtime_error("one"); });
    guard.step(102, [] { throw std::runtime_error("two"); });
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("at line 100")));
    EXPECT_TRUE(boxes.shown[1].text.startsWith(QStringLiteral("two\r\n")));
    EXPECT_TRUE(boxes.shown[1].text.contains(QStringLiteral("at line 102")));
}

}  // namespace
