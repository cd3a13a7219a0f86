#pragma once
// Warns once per start when the database access components cannot be created; everything stays usable.

#include "platform/database_engine.h"
#include "platform/message_box.h"

namespace ordovane::app {

extern const QString access_missing_message;

// Never fails: a failure inside shows only as the warning.
void CheckAccessInstalled(platform::DatabaseEngines& engines, platform::MessageBox& messageBox);

}  // namespace ordovane::app
