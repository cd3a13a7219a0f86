#include "filelist/row_drag.h"

#include "filelist/list_selection.h"

namespace ordovane::filelist {

PointerBand pointerBand(int y, int viewportHeight, int rowHeight) {
    if (y < rowHeight) return PointerBand::NearTop;
    if (y >= viewportHeight - rowHeight) return PointerBand::NearBottom;
    return PointerBand::Middle;
}

RowDrag::RowDrag(FileListModel& list, QItemSelectionModel& selection, platform::MousePointer& listPointer,
                 platform::Environment& environment)
    : list_(list), selection_(selection), listPointer_(listPointer), environment_(environment) {}

void RowDrag::mouseUp() {
    dragging_ = false;
    listPointer_.setPointer(platform::pointer::arrow);
}

void RowDrag::itemClicked() {
    listPointer_.loadCustomPicture(environment_.dataFolder() + QStringLiteral("/drag.ico"));
    listPointer_.setPointer(platform::pointer::custom);
    const auto row = selectedRow(selection_);
    dragItem_ = row ? QPersistentModelIndex(list_.index(*row, 0)) : QPersistentModelIndex();
}

std::optional<int> RowDrag::dragRow() const {
    if (!dragItem_.isValid()) return std::nullopt;
    return dragItem_.row();
}

std::optional<int> RowDrag::mouseMove(std::optional<int> hitRow, PointerBand band) {
    if (!dragging_ || list_.isLocked()) return std::nullopt;
    const auto drag_row = dragRow();
    if (!hitRow || !drag_row || *hitRow < 0 || *hitRow >= list_.count()) return std::nullopt;
    // Two rows with the same path never exchange; this also covers the pointer still over the dragged row.
    if (list_.entry(*hitRow).path == list_.entry(*drag_row).path) return std::nullopt;

    list_.exchange(*drag_row, *hitRow);
    selectRow(selection_, *hitRow);
    dragItem_ = QPersistentModelIndex(list_.index(*hitRow, 0));

    if (band == PointerBand::NearTop && *hitRow > 0) return *hitRow - 1;
    if (band == PointerBand::NearBottom && *hitRow + 1 < list_.count()) return *hitRow + 1;
    return std::nullopt;
}

}  // namespace ordovane::filelist
