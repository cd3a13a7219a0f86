#pragma once
// Hands a folder or an address to the desktop's default handler, without waiting for it.

#include <QString>

namespace ordovane::platform {

class DesktopLauncher {
public:
    virtual ~DesktopLauncher() = default;
    // False when no handler could be started.
    virtual bool openFolder(const QString& folder) = 0;
    virtual bool openAddress(const QString& address) = 0;
};

}  // namespace ordovane::platform
