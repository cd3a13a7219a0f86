#pragma once
// The file-open dialog.

#include <QString>

#include <vector>

class QWidget;

namespace ordovane::platform {

struct FileFilter {
    QString label;    // shown to the user as written
    QString pattern;  // what it matches, e.g. "*.*db" or "*.mdb;*.accdb"
};

struct FileOpenRequest {
    QString title;
    std::vector<FileFilter> filters;  // the first one is active
    bool multiSelect = false;
};

class FileOpenDialog {
public:
    virtual ~FileOpenDialog() = default;
    // The chosen names in the dialog's one text buffer: empty text on cancel; the full path of one file;
    // or, for several files, their folder followed, for each file, by a NUL character and its name.
    virtual QString choose(QWidget* owner, const FileOpenRequest& request) = 0;
};

}  // namespace ordovane::platform
