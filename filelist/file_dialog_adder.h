#pragma once
// "Add Access Database File(s)": every file chosen in the file-open dialog is appended to the list.

#include "app/error_report.h"
#include "common/path_procedures.h"
#include "filelist/file_list_model.h"
#include "platform/file_open_dialog.h"
#include "platform/message_box.h"

#include <vector>

class QWidget;

namespace ordovane::filelist {

// The dialog's filter text: label|pattern pairs, the trailing bar included.
extern const QString database_filter;
// The room the dialog has for the chosen names, in characters.
inline constexpr int file_name_room = 30000;

// The label and pattern pairs of a filter text "label|pattern|label|pattern|".
std::vector<platform::FileFilter> parseFilter(const QString& filter);

class FileDialogAdder {
public:
    FileDialogAdder(platform::FileOpenDialog& dialog, platform::MessageBox& messageBox, app::ErrorReport& report,
                    FileListModel& list, common::PathRules rules = common::native_paths);

    void addFiles(QWidget* owner);

private:
    platform::FileOpenDialog& dialog_;
    platform::MessageBox& messageBox_;
    app::ErrorReport& report_;
    FileListModel& list_;
    common::PathRules rules_;
};

}  // namespace ordovane::filelist
