#pragma once
// "Assign Password To Selected": asks for the selected row's password and keeps it with the row.
// Typing is masked; the text is kept exactly as typed.

#include "app/error_report.h"
#include "filelist/file_list_model.h"
#include "platform/input_box.h"

#include <QItemSelectionModel>

namespace ordovane::filelist {

class PasswordAssigner {
public:
    PasswordAssigner(platform::InputBox& inputBox, app::ErrorReport& report, FileListModel& list,
                     QItemSelectionModel& selection);

    void assignToSelected();

private:
    platform::InputBox& inputBox_;
    app::ErrorReport& report_;
    FileListModel& list_;
    QItemSelectionModel& selection_;
};

}  // namespace ordovane::filelist
