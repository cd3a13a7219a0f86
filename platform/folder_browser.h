#pragma once
// The modal folder chooser.

#include <QString>

class QWidget;

namespace ordovane::platform {

class FolderBrowser {
public:
    virtual ~FolderBrowser() = default;
    // The chosen folder's full path, without a trailing separator except for the root; empty text on
    // cancel. Opens with startFolder selected (none when empty).
    virtual QString browse(QWidget* owner, const QString& prompt, const QString& startFolder) = 0;
};

}  // namespace ordovane::platform
