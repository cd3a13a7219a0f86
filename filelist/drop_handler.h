#pragma once
// Files and folders dropped on the list: a file is appended as given, a folder is scanned for files of
// every extension. One item that fails is skipped; the others are still handled.

#include "app/error_report.h"
#include "common/files/file_procedures.h"
#include "filelist/file_list_model.h"
#include "filelist/folder_scan.h"

#include <QStringList>

namespace ordovane::filelist {

class DropHandler {
public:
    DropHandler(common::FileProcedures& files, platform::EventPump& events, app::ErrorReport& report,
                FileListModel& list);

    // Whether data dragged over the list may be dropped: only a file list, and not while the list is locked.
    bool acceptsDrag(bool offersFileList) const;
    // Handles the dropped paths in order.
    void drop(const QStringList& paths);

private:
    common::FileProcedures& files_;
    FileListModel& list_;
    FolderScan scan_;
};

}  // namespace ordovane::filelist
