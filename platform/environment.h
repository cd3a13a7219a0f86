#pragma once
// Where things are on this machine.

#include <QString>

namespace ordovane::platform {

class Environment {
public:
    virtual ~Environment() = default;
    // The folder named by TEMP, else the system's temporary folder; no trailing separator.
    virtual QString tempFolder() = 0;
    // The folder that holds the program file; no trailing separator.
    virtual QString applicationFolder() = 0;
    // The folder with the program's own files (its pictures and the Samples folder): the program's folder
    // when Samples is there (a build tree), else the installed data folder; no trailing separator.
    virtual QString dataFolder() = 0;
    // The user's desktop folder; no trailing separator.
    virtual QString desktopFolder() = 0;
};

}  // namespace ordovane::platform
