#pragma once
// Removing rows and clearing the list. Both do nothing while a run is in progress (the main window's
// pointer is the hourglass) or the list is locked.

#include "app/error_report.h"
#include "filelist/file_list_model.h"
#include "platform/mouse_pointer.h"

#include <QItemSelectionModel>

namespace ordovane::filelist {

class ListEditing {
public:
    ListEditing(FileListModel& list, QItemSelectionModel& selection, platform::MousePointer& windowPointer,
                app::ErrorReport& report);

    bool isBusy() const;
    // Removes the selected row; nothing when busy, the list is empty or no row is selected.
    void removeSelectedRow();
    // A key pressed in the list: Delete removes the selected row, every other key does nothing.
    void keyDown(int qtKey);
    // "Clear List": removes every row, without asking; nothing when busy.
    void clearList();

private:
    FileListModel& list_;
    QItemSelectionModel& selection_;
    platform::MousePointer& windowPointer_;
    app::ErrorReport& report_;
};

}  // namespace ordovane::filelist
