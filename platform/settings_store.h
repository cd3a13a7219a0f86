#pragma once
// The per-user settings store: text values addressed by application, section and key.

#include <QString>

namespace ordovane::platform {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, or defaultValue when the key does not exist. A stored empty text reads back empty.
    virtual QString getSetting(const QString& application, const QString& section, const QString& key,
                               const QString& defaultValue) = 0;
    // Creates or overwrites the value at once. Throws Failure when it cannot be written.
    virtual void saveSetting(const QString& application, const QString& section, const QString& key,
                             const QString& value) = 0;
};

}  // namespace ordovane::platform
