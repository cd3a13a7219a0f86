#pragma once
// "Help": a short note on passwords and where to ask questions.

#include "app/error_report.h"
#include "platform/message_box.h"

namespace ordovane::filelist {

QString helpText();
void showHelp(platform::MessageBox& messageBox, app::ErrorReport& report);

}  // namespace ordovane::filelist
