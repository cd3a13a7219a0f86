#include "filelist/list_editing.h"

#include "list_fixture.h"

namespace ordovane::filelist {
namespace {

struct ListEditingTest : ListFixture {
    platform::FakeMousePointer windowPointer;
    ListEditing editing{list, selection, windowPointer, report};
};

TEST_F(ListEditingTest, DeleteRemovesTheSelectedRowAndTheRowsBelowMoveUp) {
    fill({"/a.mdb", "/b.mdb", "/c.mdb"});
    selectRow(selection, 1);
    editing.keyDown(Qt::Key_Delete);
    EXPECT_EQ(paths(), (QStringList{"/a.mdb", "/c.mdb"}));
}

TEST_F(ListEditingTest, OtherKeysChangeNothing) {
    fill({"/a.mdb", "/b.mdb"});
    selectRow(selection, 0);
    for (const int key : {int(Qt::Key_Backspace), int(Qt::Key_Return), int(Qt::Key_Down), int(Qt::Key_A), int(Qt::Key_Escape)})
        editing.keyDown(key);
    EXPECT_EQ(paths(), (QStringList{"/a.mdb", "/b.mdb"}));
}

TEST_F(ListEditingTest, NothingIsRemovedWithoutASelection) {
    fill({"/a.mdb"});
    editing.removeSelectedRow();
    EXPECT_EQ(list.count(), 1);
    list.clear();
    editing.removeSelectedRow();  // empty list: nothing, no message
    EXPECT_TRUE(fakes.messageBox.shown.empty());
}

TEST_F(ListEditingTest, WhileARunIsInProgressNothingIsRemovedOrCleared) {
    fill({"/a.mdb", "/b.mdb"});
    selectRow(selection, 0);
    windowPointer.value = platform::pointer::hourglass;
    editing.keyDown(Qt::Key_Delete);
    editing.removeSelectedRow();  // the double click
    editing.clearList();
    EXPECT_EQ(paths(), (QStringList{"/a.mdb", "/b.mdb"}));
    windowPointer.value = platform::pointer::custom;  // the hand is no busy state
    editing.removeSelectedRow();
    EXPECT_EQ(paths(), (QStringList{"/b.mdb"}));
}

TEST_F(ListEditingTest, ClearListEmptiesTheListWithoutAsking) {
    fill({"/a.mdb", "/a.mdb", "/b.mdb"});
    editing.clearList();
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(fakes.messageBox.shown.empty());
}

}  // namespace
}  // namespace ordovane::filelist
