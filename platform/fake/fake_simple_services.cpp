#include "platform/fake/fake_simple_services.h"

#include "platform/failure.h"

namespace ordovane::platform {

QString FakeSettingsStore::getSetting(const QString& application, const QString& section, const QString& key,
                                      const QString& defaultValue) {
    const auto found = values.find({application, section, key});
    return found == values.end() ? defaultValue : found->second;
}

void FakeSettingsStore::saveSetting(const QString& application, const QString& section, const QString& key,
                                    const QString& value) {
    if (failWrites) throw Failure(failure_number::permission_denied, QStringLiteral("Permission denied"));
    values[{application, section, key}] = value;
}

std::optional<QString> FakeSettingsStore::stored(const QString& application, const QString& section,
                                                 const QString& key) const {
    const auto found = values.find({application, section, key});
    if (found == values.end()) return std::nullopt;
    return found->second;
}

}  // namespace ordovane::platform
