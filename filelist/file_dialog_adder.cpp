#include "filelist/file_dialog_adder.h"

#include "app/locations.h"
#include "common/files/file_procedures.h"
#include "platform/failure.h"

namespace ordovane::filelist {

const QString database_filter = QStringLiteral(
    "All Microsoft Databases (*.mdb;*.accdb)|*.*db|Microsoft Database (*.mdb)|*.mdb|"
    "Microsoft 2007 Database (*.accdb)|*.accdb|");

namespace {
const QString dialog_title = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
const QString too_many_files = QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the "
                                              "\"Add All\" button.");
}  // namespace

std::vector<platform::FileFilter> parseFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    std::vector<platform::FileFilter> filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters.push_back({parts[i], parts[i + 1]});
    return filters;
}

FileDialogAdder::FileDialogAdder(platform::FileOpenDialog& dialog, platform::MessageBox& messageBox,
                                 app::ErrorReport& report, FileListModel& list, common::PathRules rules)
    : dialog_(dialog), messageBox_(messageBox), report_(report), list_(list), rules_(rules) {}

void FileDialogAdder::addFiles(QWidget* owner) {
    app::Guard guard(report_, app::location::form1_add_files);
    platform::FileOpenRequest request;
    QString chosen;
    guard.step(100, [&] { chosen.clear(); });
    guard.step(102, [&] { request.multiSelect = true; });
    guard.step(104, [&] { request.title = dialog_title; });
    guard.step(106, [&] { request.filters = parseFilter(database_filter); });
    guard.step(108, [&] { chosen = dialog_.choose(owner, request); });
    // The names come back in one buffer of fixed room; more than fits is refused as a whole.
    if (chosen.size() > file_name_room) {
        messageBox_.show(too_many_files, std::nullopt, platform::MessageButtons::Ok, platform::MessageIcon::None);
        return;
    }
    if (chosen.isEmpty()) return;  // 110: cancelled
    QStringList parts;
    guard.step(112, [&] { parts = chosen.split(QChar(u'\0')); });
    if (parts.size() == 1) {  // 114
        guard.step(118, [&] { list_.append(parts.front()); });
        return;
    }
    for (qsizetype k = 1; k < parts.size(); ++k) {  // 120 to 126
        QString path;
        guard.step(128, [&] { path = parts.front() + QLatin1Char(rules_.separator) + parts[k]; });
        guard.step(130, [&] { path = common::NormalizeBackslashes(path, rules_); });
        guard.step(132, [&] { list_.append(path); });
    }
}

}  // namespace ordovane::filelist
