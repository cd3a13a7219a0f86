#include "platform/qt/qt_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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

QString chooseDataFolder(const QString& programFolder, const QString& installedDataFolder) {
    if (QFileInfo(programFolder + QStringLiteral("/Samples")).isDir()) return withoutTrailingSeparator(programFolder);
    if (QFileInfo(installedDataFolder).isDir()) return withoutTrailingSeparator(installedDataFolder);
    return withoutTrailingSeparator(programFolder);
}

// The installed data folder is found from the program's own folder (bin/../share/ordovane), so an
// installation under any prefix finds its files.
QString QtEnvironment::dataFolder() {
    const QString program = applicationFolder();
    return chooseDataFolder(program, program + QStringLiteral("/" ORDOVANE_DATA_FROM_PROGRAM));
}

QString QtEnvironment::desktopFolder() {
    return withoutTrailingSeparator(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

}  // namespace ordovane::platform
