#pragma once
#include "platform/environment.h"

namespace ordovane::platform {

class QtEnvironment : public Environment {
public:
    QString tempFolder() override;
    QString applicationFolder() override;
    QString desktopFolder() override;
};

}  // namespace ordovane::platform
