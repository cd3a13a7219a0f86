#include "platform/qt/qt_settings_store.h"

#include "platform/failure.h"

#include <QSettings>

namespace ordovane::platform {

QString QtSettingsStore::getSetting(const QString& application, const QString& section, const QString& key,
                                    const QString& defaultValue) {
    QSettings settings(application, section);
    if (!settings.contains(key)) return defaultValue;
    return settings.value(key).toString();
}

void QtSettingsStore::saveSetting(const QString& application, const QString& section, const QString& key,
                                  const QString& value) {
    QSettings settings(application, section);
    settings.setValue(key, value);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Failure(failure_number::permission_denied, QStringLiteral("Permission denied"));
}

}  // namespace ordovane::platform
