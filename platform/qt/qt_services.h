#pragma once
// The platform services of the running application. The database engines are handed in, so that main()
// decides which engine the application runs on.

#include "platform/qt/posix_file_system.h"
#include "platform/qt/qt_desktop_launcher.h"
#include "platform/qt/qt_environment.h"
#include "platform/qt/qt_event_pump.h"
#include "platform/qt/qt_file_open_dialog.h"
#include "platform/qt/qt_folder_browser.h"
#include "platform/qt/qt_input_box.h"
#include "platform/qt/qt_message_box.h"
#include "platform/qt/qt_random_source.h"
#include "platform/qt/qt_settings_store.h"
#include "platform/services.h"

#include <memory>

namespace ordovane::platform {

class QtServices {
public:
    explicit QtServices(std::unique_ptr<DatabaseEngines> engines) : engines_(std::move(engines)) {}

    Services services() {
        return Services{messageBox_, inputBox_, fileOpenDialog_, folderBrowser_, settings_, fileSystem_,
                        environment_, desktop_, events_, random_, *engines_};
    }

private:
    QtMessageBox messageBox_;
    QtInputBox inputBox_;
    QtFileOpenDialog fileOpenDialog_;
    QtFolderBrowser folderBrowser_;
    QtSettingsStore settings_;
    PosixFileSystem fileSystem_;
    QtEnvironment environment_;
    QtDesktopLauncher desktop_;
    QtEventPump events_;
    QtRandomSource random_;
    std::unique_ptr<DatabaseEngines> engines_;
};

}  // namespace ordovane::platform
