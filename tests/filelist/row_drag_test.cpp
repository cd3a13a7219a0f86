#include "filelist/row_drag.h"

#include "list_fixture.h"

namespace ordovane::filelist {
namespace {

struct RowDragTest : ListFixture {
    platform::FakeMousePointer listPointer;
    RowDrag drag{list, selection, listPointer, fakes.environment};

    // Presses on a row as the list does: the row gets selected, then the click is handled.
    void pressOn(int row) {
        drag.mouseDown();
        selectRow(selection, row);
        drag.itemClicked();
    }
};

TEST_F(RowDragTest, DraggingARowDownOverThreeRowsMovesItThreePlaces) {
    fill({"/a.mdb", "/b.mdb", "/c.mdb", "/d.mdb", "/e.mdb"});
    list.setPassword(0, QStringLiteral("pa"));
    list.setPassword(2, QStringLiteral("pc"));
    pressOn(0);
    drag.mouseMove(0, PointerBand::Middle);  // still over itself
    drag.mouseMove(1, PointerBand::Middle);
    drag.mouseMove(2, PointerBand::Middle);
    drag.mouseMove(3, PointerBand::Middle);
    drag.mouseUp();
    EXPECT_EQ(paths(), (QStringList{"/b.mdb", "/c.mdb", "/d.mdb", "/a.mdb", "/e.mdb"}));
    // Each password travels with its path.
    EXPECT_EQ(passwords(), (QStringList{"", "pc", "", "pa", ""}));
    EXPECT_EQ(selected(), 3);
    EXPECT_EQ(drag.dragRow(), 3);
}

TEST_F(RowDragTest, RowsWithTheSamePathAreNeverExchanged) {
    fill({"/a.mdb", "/a.mdb", "/b.mdb"});
    list.setPassword(1, QStringLiteral("second"));
    pressOn(0);
    EXPECT_EQ(drag.mouseMove(1, PointerBand::Middle), std::nullopt);
    EXPECT_EQ(passwords(), (QStringList{"", "second", ""}));
    EXPECT_EQ(drag.dragRow(), 0);
}

TEST_F(RowDragTest, MovesWithoutAButtonHeldOrOverNoRowExchangeNothing) {
    fill({"/a.mdb", "/b.mdb"});
    pressOn(0);
    drag.mouseUp();
    drag.mouseMove(1, PointerBand::Middle);
    drag.mouseDown();
    drag.mouseMove(std::nullopt, PointerBand::Middle);
    EXPECT_EQ(paths(), (QStringList{"/a.mdb", "/b.mdb"}));
}

TEST_F(RowDragTest, ARemovedDraggedRowIsForgotten) {
    fill({"/a.mdb", "/b.mdb", "/c.mdb"});
    pressOn(0);
    list.remove(0);
    EXPECT_EQ(drag.dragRow(), std::nullopt);
    drag.mouseMove(1, PointerBand::Middle);
    EXPECT_EQ(paths(), (QStringList{"/b.mdb", "/c.mdb"}));
    pressOn(1);
    list.clear();
    EXPECT_EQ(drag.dragRow(), std::nullopt);
}

TEST_F(RowDragTest, TheDragPointerShowsFromAClickAndTheArrowAfterRelease) {
    listPointer.loadablePictures << QStringLiteral("/opt/ordovane/drag.ico");
    fill({"/a.mdb"});
    pressOn(0);
    EXPECT_EQ(listPointer.value, platform::pointer::custom);
    EXPECT_EQ(listPointer.picture, QStringLiteral("/opt/ordovane/drag.ico"));
    drag.mouseUp();
    EXPECT_EQ(listPointer.value, platform::pointer::arrow);
}

TEST_F(RowDragTest, ALockedListRefusesMoves) {
    fill({"/a.mdb", "/b.mdb"});
    pressOn(0);
    list.setLocked(true);
    drag.mouseMove(1, PointerBand::Middle);
    EXPECT_EQ(paths(), (QStringList{"/a.mdb", "/b.mdb"}));
}

struct ScrollCase {
    int from;
    int hit;
    PointerBand band;
    std::optional<int> scrollTo;
};

class DragScrolling : public RowDragTest, public testing::WithParamInterface<ScrollCase> {};

TEST_P(DragScrolling, BringsTheNextRowIntoViewNearAnEdge) {
    fill({"/0", "/1", "/2", "/3", "/4"});
    pressOn(GetParam().from);
    EXPECT_EQ(drag.mouseMove(GetParam().hit, GetParam().band), GetParam().scrollTo);
}

INSTANTIATE_TEST_SUITE_P(Bands, DragScrolling,
                         testing::Values(ScrollCase{3, 2, PointerBand::NearTop, 1},
                                         ScrollCase{1, 0, PointerBand::NearTop, std::nullopt},  // first row
                                         ScrollCase{1, 2, PointerBand::NearBottom, 3},
                                         ScrollCase{3, 4, PointerBand::NearBottom, std::nullopt},  // last row
                                         ScrollCase{1, 2, PointerBand::Middle, std::nullopt}));

struct BandCase {
    int y;
    PointerBand band;
};

class Band : public testing::TestWithParam<BandCase> {};

TEST_P(Band, IsOneRowHeightFromEitherEdge) {
    EXPECT_EQ(pointerBand(GetParam().y, 160, 20), GetParam().band);
}

INSTANTIATE_TEST_SUITE_P(Positions, Band,
                         testing::Values(BandCase{0, PointerBand::NearTop}, BandCase{19, PointerBand::NearTop},
                                         BandCase{20, PointerBand::Middle}, BandCase{139, PointerBand::Middle},
                                         BandCase{140, PointerBand::NearBottom}, BandCase{159, PointerBand::NearBottom}));

}  // namespace
}  // namespace ordovane::filelist
