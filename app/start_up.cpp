#include "app/start_up.h"

#include "app/appearance.h"
#include "app/config.h"
#include "app/environment_check.h"
#include "app/locations.h"
#include "app/settings.h"
#include "common/files/file_procedures.h"
#include "platform/application_title.h"
#include "platform/failure.h"

namespace ordovane::app {

QString appTitleFor(const QString& productName) {
    QString title = productName;
    while (title.size() > 40 && title.contains(QLatin1Char(' '))) title.truncate(title.lastIndexOf(QLatin1Char(' ')));
    return title;
}

void SetAppTitle() { platform::setApplicationTitle(appTitleFor(config::product_name)); }

StartUpSequence::StartUpSequence(platform::Services services, ErrorReport& report, StartUpWindow& window,
                                 std::function<void()> setUpSamples)
    : services_(services), report_(report), window_(window), setUpSamples_(std::move(setUpSamples)) {}

void StartUpSequence::Form_Load() {
    Guard guard(report_, location::form1_load);
    common::FileProcedures files(services_.fileSystem, services_.events);
    Settings settings(services_.settings);
    const QString hand_cursor = services_.environment.dataFolder() + QStringLiteral("/HAND-M.CUR");

    guard.step(100, [&] {
        if (skinFileFound(services_.fileSystem, services_.environment)) window_.applyFaceColours();
    });
    bool has_hand = false;
    guard.step(104, [&] { has_hand = files.PathExists(hand_cursor); });
    if (has_hand) guard.step(106, [&] { window_.windowPointer().loadCustomPicture(hand_cursor); });
    guard.step(108, [&] {
        const int draw = static_cast<int>(services_.random.nextUniform() * 100) + 1;
        if (draw == 7 && !services_.desktop.openAddress(config::home_page))
            throw platform::Failure(53, QStringLiteral("File not found"));
    });
    guard.step(108, [&] {
        if (settings.snapshot(QString()).isEmpty() && setUpSamples_) setUpSamples_();
    });
    guard.step(126, [&] {
        window_.setCaption(config::product_name);
        window_.setApplicationIcon();
        SetAppTitle();
    });
    guard.step(128, [&] { window_.addListColumn(QStringLiteral("Access File(s)")); });
    guard.step(130, [&] { window_.addListColumn(QStringLiteral("Database Password (Optional)")); });
    guard.step(132, [&] { window_.setListColumnWidth(0, 4500); });
    guard.step(134, [&] { window_.setListColumnWidth(1, 3000); });
    guard.step(136, [&] { CheckAccessInstalled(services_.engines, services_.messageBox); });
}

}  // namespace ordovane::app
