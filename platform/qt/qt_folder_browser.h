#pragma once
#include "platform/folder_browser.h"

namespace ordovane::platform {

class QtFolderBrowser : public FolderBrowser {
public:
    QString browse(QWidget* owner, const QString& prompt, const QString& startFolder) override;
};

}  // namespace ordovane::platform
