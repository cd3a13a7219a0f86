#pragma once
// "Add All File(s) In Folder": asks for an extension and a folder, then appends every file with that
// extension in the folder and all folders below it.

#include "app/error_report.h"
#include "app/settings.h"
#include "common/files/file_procedures.h"
#include "filelist/file_list_model.h"
#include "filelist/folder_scan.h"
#include "platform/mouse_pointer.h"
#include "platform/services.h"

class QWidget;

namespace ordovane::filelist {

extern const QString extension_prompt;
extern const QString folder_prompt;

// Appends the files of every folder of the list (each ending in a separator) that match the pattern,
// except names beginning with "~" and files whose attributes are exactly 34 (hidden, archive), normalised.
void appendFilesOfFolders(const QStringList& folders, const QString& pattern, FolderScan& scan,
                          common::FileProcedures& files, FileListModel& list, app::Guard* guard);

class FolderAdder {
public:
    FolderAdder(platform::Services services, app::ErrorReport& report, FileListModel& list,
                platform::MousePointer& windowPointer, common::PathRules rules = common::native_paths);

    void addFolder(QWidget* owner);

private:
    platform::Services services_;
    app::ErrorReport& report_;
    FileListModel& list_;
    platform::MousePointer& windowPointer_;
    common::FileProcedures files_;
    FolderScan scan_;
};

}  // namespace ordovane::filelist
