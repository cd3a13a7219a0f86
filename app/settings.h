#pragma once
// The choices the application remembers between runs, under application "Calderwyn", section "Ordovane".
// Every value is text; a key that was never written reads as its default, a key written empty reads empty.

#include "platform/settings_store.h"

#include <QString>

namespace ordovane::app {

namespace setting_key {
inline const QString last_folder = QStringLiteral("LastFolder");
inline const QString extension = QStringLiteral("Extension");
inline const QString last_folder_dot = QStringLiteral("LastFolderDot");
inline const QString output_folder = QStringLiteral("Output Folder");
inline const QString snapshot = QStringLiteral("Snapshot");
}  // namespace setting_key

class Settings {
public:
    explicit Settings(platform::SettingsStore& store) : store_(store) {}

    QString get(const QString& key, const QString& defaultValue);
    // Throws a platform Failure when the value cannot be written.
    void save(const QString& key, const QString& value);

    // The last folder whose files were added; empty by default.
    QString lastFolder() { return get(setting_key::last_folder, QString()); }
    void saveLastFolder(const QString& folder) { save(setting_key::last_folder, folder); }
    // The extension last typed for adding a folder; "mdb" by default.
    QString extension() { return get(setting_key::extension, QStringLiteral("mdb")); }
    void saveExtension(const QString& extension) { save(setting_key::extension, extension); }
    // The output folder last chosen by browsing; empty by default.
    QString lastFolderDot() { return get(setting_key::last_folder_dot, QString()); }
    void saveLastFolderDot(const QString& folder) { save(setting_key::last_folder_dot, folder); }
    // The output folder of the results window; the caller gives the default (the desktop folder with a
    // trailing separator).
    QString outputFolder(const QString& defaultFolder) { return get(setting_key::output_folder, defaultFolder); }
    void saveOutputFolder(const QString& folder) { save(setting_key::output_folder, folder); }
    // The scrambled list of sample files; the caller gives the default (empty text at start-up, "False"
    // when loading the samples).
    QString snapshot(const QString& defaultValue) { return get(setting_key::snapshot, defaultValue); }
    void saveSnapshot(const QString& scrambled) { save(setting_key::snapshot, scrambled); }

private:
    platform::SettingsStore& store_;
};

}  // namespace ordovane::app
