#include "filelist/folder_adder.h"

#include "app/locations.h"

namespace ordovane::filelist {

const QString extension_prompt = QStringLiteral(
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc files, etc.)");
const QString folder_prompt = QStringLiteral("Please select folder:");

void appendFilesOfFolders(const QStringList& folders, const QString& pattern, FolderScan& scan,
                          common::FileProcedures& files, FileListModel& list, app::Guard* guard) {
    const auto run = [&](int step, auto&& body) {
        if (guard) guard->step(step, body);
        else body();
    };
    const QChar separator = QLatin1Char(files.rules().separator);
    for (const QString& entry : folders) {
        QString folder = entry;
        run(116, [&] { folder.chop(1); });
        QStringList names;
        run(118, [&] { names = scan.ListFilesInFolder(folder, pattern); });
        for (const QString& name : names) {
            if (name.startsWith(QLatin1Char('~'))) continue;  // 122: the work files of open documents
            const QString path = folder + separator + name;
            run(126, [&] {
                if (files.IsExistingFile(path) && files.fileSystem().attributes(path) != 34u)
                    list.append(common::NormalizeBackslashes(path, files.rules()));
            });
        }
    }
}

FolderAdder::FolderAdder(platform::Services services, app::ErrorReport& report, FileListModel& list,
                         platform::MousePointer& windowPointer, common::PathRules rules)
    : services_(services),
      report_(report),
      list_(list),
      windowPointer_(windowPointer),
      files_(services.fileSystem, services.events, rules),
      scan_(files_, services.events, report) {}

void FolderAdder::addFolder(QWidget* owner) {
    app::Guard guard(report_, app::location::form1_add_folder);
    app::Settings settings(services_.settings);
    QString answer;
    guard.step(100, [&] {
        answer = services_.inputBox.ask(extension_prompt, std::nullopt, settings.extension(), false);
        if (!answer.isEmpty()) settings.saveExtension(answer);
    });
    if (answer.isEmpty()) return;  // 102
    QString chosen;
    guard.step(104, [&] { chosen = services_.folderBrowser.browse(owner, folder_prompt, settings.lastFolder()); });
    if (chosen.isEmpty()) return;  // 106
    guard.step(334, [&] { settings.saveLastFolder(chosen); });
    guard.step(108, [&] { windowPointer_.setPointer(platform::pointer::hourglass); });
    QStringList folders;
    guard.step(110, [&] { folders = QStringList{chosen + QLatin1Char(files_.rules().separator)}; });
    guard.step(112, [&] { scan_.GetSubDirectories2016(folders, true); });
    appendFilesOfFolders(folders, QStringLiteral("*.") + answer, scan_, files_, list_, &guard);
    guard.step(130, [&] { windowPointer_.setPointer(platform::pointer::normal); });
}

}  // namespace ordovane::filelist
