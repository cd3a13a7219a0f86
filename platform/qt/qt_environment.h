#pragma once
#include "platform/environment.h"

namespace ordovane::platform {

// Where the program's own files are for a program in `programFolder`: that folder when it has a Samples
// folder, else `installedDataFolder` when that exists (an installed program: share/ordovane beside bin/),
// else the program's folder. Paths come back cleaned.
QString chooseDataFolder(const QString& programFolder, const QString& installedDataFolder);

class QtEnvironment : public Environment {
public:
    QString tempFolder() override;
    QString applicationFolder() override;
    QString dataFolder() override;
    QString desktopFolder() override;
};

}  // namespace ordovane::platform
