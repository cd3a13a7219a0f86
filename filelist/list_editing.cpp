#include "filelist/list_editing.h"

#include "app/locations.h"
#include "filelist/list_selection.h"

namespace ordovane::filelist {

ListEditing::ListEditing(FileListModel& list, QItemSelectionModel& selection, platform::MousePointer& windowPointer,
                         app::ErrorReport& report)
    : list_(list), selection_(selection), windowPointer_(windowPointer), report_(report) {}

bool ListEditing::isBusy() const {
    return windowPointer_.pointer() == platform::pointer::hourglass || list_.isLocked();
}

void ListEditing::removeSelectedRow() {
    if (isBusy() || list_.count() == 0) return;
    if (const auto row = selectedRow(selection_)) list_.remove(*row);
}

void ListEditing::keyDown(int qtKey) {
    if (qtKey == Qt::Key_Delete) removeSelectedRow();
}

void ListEditing::clearList() {
    app::Guard guard(report_, app::location::form1_clear_list);
    guard.step(100, [&] {
        if (isBusy()) return;
        list_.clear();
    });
}

}  // namespace ordovane::filelist
