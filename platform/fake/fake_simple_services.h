#pragma once
// Fakes of the small platform services.

#include "platform/desktop_launcher.h"
#include "platform/environment.h"
#include "platform/event_pump.h"
#include "platform/mouse_pointer.h"
#include "platform/random_source.h"
#include "platform/settings_store.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <tuple>

namespace ordovane::platform {

class FakeSettingsStore : public SettingsStore {
public:
    using Key = std::tuple<QString, QString, QString>;  // application, section, key
    std::map<Key, QString> values;
    bool failWrites = false;

    QString getSetting(const QString& application, const QString& section, const QString& key,
                       const QString& defaultValue) override;
    void saveSetting(const QString& application, const QString& section, const QString& key,
                     const QString& value) override;
    // nullopt when the key was never written.
    std::optional<QString> stored(const QString& application, const QString& section, const QString& key) const;
};

class FakeEnvironment : public Environment {
public:
    QString temp = QStringLiteral("/tmp");
    QString application = QStringLiteral("/opt/ordovane");
    QString desktop = QStringLiteral("/home/user/Desktop");
    QString data;  // empty: the program's folder

    QString tempFolder() override { return temp; }
    QString applicationFolder() override { return application; }
    QString dataFolder() override { return data.isEmpty() ? application : data; }
    QString desktopFolder() override { return desktop; }
};

class FakeDesktopLauncher : public DesktopLauncher {
public:
    QStringList openedFolders;
    QStringList openedAddresses;
    bool succeed = true;

    bool openFolder(const QString& folder) override {
        openedFolders << folder;
        return succeed;
    }
    bool openAddress(const QString& address) override {
        openedAddresses << address;
        return succeed;
    }
};

class FakeEventPump : public EventPump {
public:
    int calls = 0;
    std::function<void()> onProcess;  // runs at each call, e.g. to act like a user in the middle

    void processPendingEvents() override {
        ++calls;
        if (onProcess) onProcess();
    }
};

class FakeRandomSource : public RandomSource {
public:
    std::deque<double> draws;  // 0.5 when the queue is empty
    double nextUniform() override {
        if (draws.empty()) return 0.5;
        const double value = draws.front();
        draws.pop_front();
        return value;
    }
};

class FakeMousePointer : public MousePointer {
public:
    int value = pointer::normal;
    QStringList loadablePictures;  // files that load
    QString picture;               // the loaded picture's file
    std::vector<int> history;      // every value set

    int pointer() const override { return value; }
    void setPointer(int v) override {
        value = v;
        history.push_back(v);
    }
    bool loadCustomPicture(const QString& file) override {
        if (!loadablePictures.contains(file)) return false;
        picture = file;
        return true;
    }
};

}  // namespace ordovane::platform
