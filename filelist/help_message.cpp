#include "filelist/help_message.h"

#include "app/config.h"
#include "app/locations.h"

namespace ordovane::filelist {

QString helpText() {
    return QStringLiteral("You only need to set a password if your database requires it, most times you will "
                          "leave it blank.\r\n\r\nQuestions? Please contact Team Calderwyn at ") +
           app::config::contact_page;
}

void showHelp(platform::MessageBox& messageBox, app::ErrorReport& report) {
    app::Guard guard(report, app::location::form1_help);
    guard.step(100, [&] {
        messageBox.show(helpText(), std::nullopt, platform::MessageButtons::Ok, platform::MessageIcon::None);
    });
}

}  // namespace ordovane::filelist
