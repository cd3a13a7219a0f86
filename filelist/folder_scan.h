#pragma once
// Finding the files below a folder: the scan that extends a folder list with every qualifying folder
// below its entries (level by level), the listing of the files of one folder that match a pattern, and
// the name rules that keep folders out of the scan.

#include "app/error_report.h"
#include "common/files/file_procedures.h"
#include "platform/event_pump.h"
#include "platform/file_system.h"

#include <QStringList>

#include <set>

namespace ordovane::filelist {

// True for a name holding a character the scan cannot use: a control character (below 32 or from 127 to
// 159) or "?". Names are UTF-8 here, so every other character is usable.
bool HasUnusableCharacters(const QString& name);

// Whether a file name matches a wildcard pattern as the desktop the prompt was written for does: without
// regard to case, "*" any run of characters, "?" any one character, and "*.*" every name, also one
// without a dot.
bool matchesPattern(const QString& name, const QString& pattern);

class FolderScan {
public:
    FolderScan(common::FileProcedures& files, platform::EventPump& events, app::ErrorReport& report);

    // Appends to folders (each entry ends in a separator) every qualifying folder below its entries:
    // first all direct subfolders of all entries, then the next level, and so on when recurse is true.
    // Entries whose subfolders cannot be listed (permission denied, path not found) are removed. Within
    // one call each folder is visited once, so links that lead back up end the scan.
    void GetSubDirectories2016(QStringList& folders, bool recurse);

    // The names of the files of a folder (with or without a trailing separator) that match the pattern
    // and are regular files, hidden and system files included, in listing order. A folder that cannot be
    // listed gives no names.
    QStringList ListFilesInFolder(const QString& folder, const QString& pattern);

    // Whether a folder takes part in the scan: a root folder always; any other unless its attributes are
    // exactly 22 (directory, system, hidden) or 1046 (the same with a reparse point).
    bool qualifies(const QString& folder);

private:
    void scanLevel(QStringList& folders, bool recurse);

    common::FileProcedures& files_;
    platform::EventPump& events_;
    app::ErrorReport& report_;
    std::set<platform::FolderIdentity> visited_;
};

}  // namespace ordovane::filelist
