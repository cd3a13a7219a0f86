#include "app/environment_check.h"

namespace ordovane::app {

const QString access_missing_message = QStringLiteral(
    "Access is not installed on this computer. You need to have it installed to use this software without error.");

void CheckAccessInstalled(platform::DatabaseEngines& engines, platform::MessageBox& messageBox) {
    bool available = false;
    try {
        available = engines.canCreateConnection();
    } catch (...) {
        available = false;
    }
    if (available) return;
    try {
        messageBox.show(access_missing_message, std::nullopt, platform::MessageButtons::Ok, platform::MessageIcon::None);
    } catch (...) {
    }
}

}  // namespace ordovane::app
