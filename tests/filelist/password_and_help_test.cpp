#include "app/locations.h"
#include "filelist/help_message.h"
#include "filelist/password_assigner.h"
#include "list_fixture.h"

namespace ordovane::filelist {
namespace {

struct PasswordTest : ListFixture {
    PasswordAssigner assigner{fakes.inputBox, report, list, selection};
};

TEST_F(PasswordTest, AsksForTheSelectedRowsPasswordNamingItsFullPath) {
    fill({"/srv/a.mdb", "/srv/data/b.mdb"});
    selectRow(selection, 1);
    fakes.inputBox.answers = {QStringLiteral("secret")};
    assigner.assignToSelected();
    ASSERT_EQ(fakes.inputBox.asked.size(), 1u);
    EXPECT_EQ(fakes.inputBox.asked[0].prompt, QStringLiteral("Enter password to use to open /srv/data/b.mdb:"));
    EXPECT_EQ(fakes.inputBox.asked[0].title, std::nullopt);
    EXPECT_EQ(fakes.inputBox.asked[0].defaultAnswer, QString());
    EXPECT_TRUE(fakes.inputBox.asked[0].masked);
    EXPECT_EQ(passwords(), (QStringList{"", "secret"}));
}

TEST_F(PasswordTest, KeepsSpacesAndReplacesAnEarlierPassword) {
    fill({"/a.mdb"});
    selectRow(selection, 0);
    fakes.inputBox.answers = {QStringLiteral("first"), QStringLiteral("  pass word  ")};
    assigner.assignToSelected();
    assigner.assignToSelected();
    EXPECT_EQ(list.entry(0).password, QStringLiteral("  pass word  "));
}

TEST_F(PasswordTest, CancelOrAnEmptyAnswerKeepsTheOldPassword) {
    fill({"/a.mdb"});
    selectRow(selection, 0);
    fakes.inputBox.answers = {QStringLiteral("keep"), QString()};
    assigner.assignToSelected();
    assigner.assignToSelected();  // empty answer (cancel)
    assigner.assignToSelected();  // queue empty: cancel
    EXPECT_EQ(list.entry(0).password, QStringLiteral("keep"));
    EXPECT_TRUE(fakes.messageBox.shown.empty());
}

TEST_F(PasswordTest, WithoutASelectedRowTheFailureIsReportedAndNothingAsked) {
    fill({"/a.mdb"});
    assigner.assignToSelected();
    EXPECT_TRUE(fakes.inputBox.asked.empty());
    ASSERT_EQ(fakes.messageBox.shown.size(), 1u);
    EXPECT_TRUE(fakes.messageBox.shown[0].text.contains(
        QStringLiteral("\r\nin Ventrobel2021/08/31.Form1.PushButton8_Click at line 100\r\r")));
    EXPECT_EQ(list.entry(0).password, QString());
}

TEST_F(PasswordTest, TheListShowsBulletsAndKeepsTheText) {
    fill({"/a.mdb", "/b.mdb"});
    list.setPassword(0, QStringLiteral("x"));
    EXPECT_EQ(list.data(list.index(0, 1), Qt::DisplayRole).toString(), QString(8, QChar(0x2022)));
    EXPECT_EQ(list.data(list.index(1, 1), Qt::DisplayRole).toString(), QString());
    EXPECT_EQ(list.data(list.index(0, 1), FileListModel::PasswordRole).toString(), QStringLiteral("x"));
    EXPECT_EQ(list.data(list.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("/a.mdb"));
}

TEST_F(ListFixture, HelpShowsItsNoteWithTheContactPage) {
    showHelp(fakes.messageBox, report);
    ASSERT_EQ(fakes.messageBox.shown.size(), 1u);
    EXPECT_EQ(fakes.messageBox.shown[0].text,
              QStringLiteral("You only need to set a password if your database requires it, most times you will "
                             "leave it blank.\r\n\r\nQuestions? Please contact Team Calderwyn at "
                             "https://www.ordovane.example/contact/"));
    EXPECT_EQ(fakes.messageBox.shown[0].title, std::nullopt);
    EXPECT_EQ(fakes.messageBox.shown[0].icon, platform::MessageIcon::None);
    EXPECT_EQ(fakes.messageBox.shown[0].buttons, platform::MessageButtons::Ok);
}

}  // namespace
}  // namespace ordovane::filelist
