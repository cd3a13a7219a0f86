#pragma once
#include "platform/file_open_dialog.h"

#include <QStringList>

namespace ordovane::platform {

class QtFileOpenDialog : public FileOpenDialog {
public:
    QString choose(QWidget* owner, const FileOpenRequest& request) override;
};

// Qt takes a filter's patterns from the last parentheses of its text, so each label gets its own pattern
// appended in parentheses; the dialog hides that part again and shows the label as written.
QStringList qtNameFilters(const std::vector<FileFilter>& filters);

// The dialog's text buffer for the chosen full paths (see FileOpenDialog::choose).
QString selectionBuffer(const QStringList& chosenPaths);

}  // namespace ordovane::platform
