#pragma once
// Every platform service as a fake, assembled for tests.

#include "platform/fake/fake_database_engines.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_simple_services.h"
#include "platform/services.h"

namespace ordovane::platform {

struct FakeServices {
    FakeMessageBox messageBox;
    FakeInputBox inputBox;
    FakeFileOpenDialog fileOpenDialog;
    FakeFolderBrowser folderBrowser;
    FakeSettingsStore settings;
    FakeFileSystem fileSystem;
    FakeEnvironment environment;
    FakeDesktopLauncher desktop;
    FakeEventPump events;
    FakeRandomSource random;
    FakeDatabaseEngines engines;

    Services services() {
        return Services{messageBox, inputBox, fileOpenDialog, folderBrowser, settings, fileSystem,
                        environment, desktop, events, random, engines};
    }
};

}  // namespace ordovane::platform
