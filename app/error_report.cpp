#include "app/error_report.h"

#include "app/config.h"
#include "platform/failure.h"

namespace ordovane::app {

QString errorReportText(const QString& description, const QString& location, int step) {
    return description + QStringLiteral("\r\n") + QStringLiteral("in ") + location + QLatin1Char(' ') +
           QStringLiteral("at line ") + QString::number(step) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") + config::support_email;
}

void ErrorReport::report(const QString& location, int step, const QString& description) {
    messageBox_.show(errorReportText(description, location, step), QStringLiteral("Application Error"),
                     platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
}

QString describeFailure(const std::exception& failure) {
    if (const auto* own = dynamic_cast<const platform::Failure*>(&failure)) return own->description();
    return QString::fromUtf8(failure.what());
}

}  // namespace ordovane::app
