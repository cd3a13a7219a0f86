#pragma once
#include "platform/settings_store.h"

namespace ordovane::platform {

// Backed by QSettings: the application names the organisation, the section the application, so that
// application "A", section "S" lives in ~/.config/A/S.conf.
class QtSettingsStore : public SettingsStore {
public:
    QString getSetting(const QString& application, const QString& section, const QString& key,
                       const QString& defaultValue) override;
    void saveSetting(const QString& application, const QString& section, const QString& key,
                     const QString& value) override;
};

}  // namespace ordovane::platform
