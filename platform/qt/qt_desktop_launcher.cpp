#include "platform/qt/qt_desktop_launcher.h"

#include <QDesktopServices>
#include <QUrl>

namespace ordovane::platform {

bool QtDesktopLauncher::openFolder(const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }

bool QtDesktopLauncher::openAddress(const QString& address) { return QDesktopServices::openUrl(QUrl(address)); }

}  // namespace ordovane::platform
