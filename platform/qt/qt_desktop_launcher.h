#pragma once
#include "platform/desktop_launcher.h"

namespace ordovane::platform {

class QtDesktopLauncher : public DesktopLauncher {
public:
    bool openFolder(const QString& folder) override;
    bool openAddress(const QString& address) override;
};

}  // namespace ordovane::platform
