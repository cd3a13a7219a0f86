#pragma once
// Moving rows by dragging: after a click on a row, each pointer move over another row exchanges the two
// rows (password and all), so the dragged row follows the pointer row by row.

#include "filelist/file_list_model.h"
#include "platform/environment.h"
#include "platform/mouse_pointer.h"

#include <QItemSelectionModel>
#include <QPersistentModelIndex>

#include <optional>

namespace ordovane::filelist {

// Where the pointer stands within the list's visible rows, for scrolling while dragging.
enum class PointerBand { NearTop, Middle, NearBottom };

// Which band a vertical position in the list's viewport falls in: within one row height of its top or
// bottom edge, or between.
PointerBand pointerBand(int y, int viewportHeight, int rowHeight);

class RowDrag {
public:
    RowDrag(FileListModel& list, QItemSelectionModel& selection, platform::MousePointer& listPointer,
            platform::Environment& environment);

    // A mouse button went down over the list.
    void mouseDown() { dragging_ = true; }
    // The button went up: the drag ends and the list's pointer is the arrow again.
    void mouseUp();
    // A row was clicked: it becomes the dragged row and the list shows the drag pointer ("drag.ico").
    void itemClicked();
    // The pointer moved over the list, above hitRow (none: no row there). Returns the row to scroll into
    // view, if any.
    std::optional<int> mouseMove(std::optional<int> hitRow, PointerBand band);

    bool dragging() const { return dragging_; }
    // The dragged row; none once it has been removed or the list cleared.
    std::optional<int> dragRow() const;

private:
    FileListModel& list_;
    QItemSelectionModel& selection_;
    platform::MousePointer& listPointer_;
    platform::Environment& environment_;
    bool dragging_ = false;
    QPersistentModelIndex dragItem_;
};

}  // namespace ordovane::filelist
