#include "platform/qt/qt_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace ordovane::platform {

namespace {
QString withoutTrailingSeparator(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    return clean;
}
}  // namespace

QString QtEnvironment::tempFolder() {
    const QString temp = qEnvironmentVariable("TEMP");
    return withoutTrailingSeparator(temp.isEmpty() ? QDir::tempPath() : temp);
}

QString QtEnvironment::applicationFolder() { return withoutTrailingSeparator(QCoreApplication::applicationDirPath()); }

QString QtEnvironment::desktopFolder() {
    return withoutTrailingSeparator(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

}  // namespace ordovane::platform
