#pragma once
// The platform services the application is built on, handed to the windows and procedures that use
// them. main() assembles the Qt ones; tests assemble fakes.

#include "platform/database_engine.h"
#include "platform/desktop_launcher.h"
#include "platform/environment.h"
#include "platform/event_pump.h"
#include "platform/file_open_dialog.h"
#include "platform/file_system.h"
#include "platform/folder_browser.h"
#include "platform/input_box.h"
#include "platform/message_box.h"
#include "platform/random_source.h"
#include "platform/settings_store.h"

namespace ordovane::platform {

struct Services {
    MessageBox& messageBox;
    InputBox& inputBox;
    FileOpenDialog& fileOpenDialog;
    FolderBrowser& folderBrowser;
    SettingsStore& settings;
    FileSystem& fileSystem;
    Environment& environment;
    DesktopLauncher& desktop;
    EventPump& events;
    RandomSource& random;
    DatabaseEngines& engines;
};

}  // namespace ordovane::platform
