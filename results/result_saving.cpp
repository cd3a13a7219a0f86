#include "results/result_saving.h"

#include "app/locations.h"
#include "app/settings.h"
#include "common/reduced_name.h"
#include "platform/failure.h"

#include <QDir>
#include <QFileInfo>

namespace ordovane::results {

namespace {

const QString crlf = QStringLiteral("\r\n");

void showPlain(platform::MessageBox& box, const QString& text) {
    box.show(text, std::nullopt, platform::MessageButtons::Ok, platform::MessageIcon::None);
}

}  // namespace

bool sameFile(const QString& first, const QString& second) {
    if (QDir::cleanPath(first) == QDir::cleanPath(second)) return true;
    const QFileInfo a(first);
    const QFileInfo b(second);
    if (!a.exists() || !b.exists()) return false;
    const QString canonicalA = a.canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == b.canonicalFilePath();
}

ResultSaving::ResultSaving(platform::Services services, app::ErrorReport& report)
    : services_(services), report_(report), files_(services.fileSystem, services.events) {}

void ResultSaving::SaveResults(const QString& outputFolder, const reduction::RunRecord& record) {
    app::Guard guard(report_, app::location::form2_save_results);
    bool folderExists = false;
    guard.step(106, [&] { folderExists = files_.IsFolder(outputFolder); });
    if (!folderExists) {
        guard.step(136, [&] {
            showPlain(services_.messageBox, QStringLiteral("Folder does not exist. Please select another folder."));
        });
        return;
    }

    QStringList refused;
    for (const auto& item : record.items) {
        guard.step(108, [&] { services_.events.processPendingEvents(); });
        // A copy whose compaction failed is the source unchanged: saving it as "-reduced" would pass a
        // failure off as a result.
        if (!item.reduced) continue;
        QString newName;
        guard.step(110, [&] {
            const QString fileName = common::GetFileNameFromPath(item.sourcePath);
            newName = QString::fromStdString(common::ReducedName(fileName.toStdString()));
        });
        if (newName.isEmpty()) continue;
        QString destination;
        guard.step(128, [&] {
            destination = outputFolder;
            if (!destination.endsWith(QLatin1Char('/'))) destination += QLatin1Char('/');
            destination += newName;
        });
        guard.step(130, [&] {
            for (const auto& listed : record.listPaths) {
                if (sameFile(listed, destination)) {
                    refused << destination;
                    return;
                }
            }
            if (!files_.CopyFile(item.temporaryPath, destination, platform::CopyKind::kept))
                throw platform::Failure(platform::failure_number::permission_denied,
                                        QStringLiteral("Cannot write ") + destination);
        });
    }

    guard.step(134, [&] {
        QString text = QStringLiteral("Done.");
        if (!refused.isEmpty()) {
            text += crlf + crlf + QStringLiteral("Not saved, because a file in the list has this name:");
            for (const auto& path : refused) text += crlf + path;
        }
        showPlain(services_.messageBox, text);
    });
}

std::optional<QString> ResultSaving::ChooseOutputFolder(QWidget* owner) {
    app::Guard guard(report_, app::location::form2_output_folder);
    app::Settings settings(services_.settings);
    QString answer;
    guard.step(100, [&] {
        answer = services_.folderBrowser.browse(owner, QStringLiteral("Please select folder:"), settings.lastFolderDot());
    });
    bool cancelled = true;
    guard.step(102, [&] { cancelled = answer.isEmpty(); });
    if (cancelled) return std::nullopt;
    guard.step(104, [&] { settings.saveLastFolderDot(answer); });
    if (!answer.endsWith(QLatin1Char('/'))) {
        QString text;
        guard.step(106, [&] { text = answer + QLatin1Char('/'); });
        return text;
    }
    guard.step(108, [] {});
    return answer;
}

}  // namespace ordovane::results
