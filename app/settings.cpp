#include "app/settings.h"

#include "app/config.h"

namespace ordovane::app {

QString Settings::get(const QString& key, const QString& defaultValue) {
    return store_.getSetting(config::settings_application, config::settings_section, key, defaultValue);
}

void Settings::save(const QString& key, const QString& value) {
    store_.saveSetting(config::settings_application, config::settings_section, key, value);
}

}  // namespace ordovane::app
