#include "filelist/drop_handler.h"

#include "filelist/folder_adder.h"

namespace ordovane::filelist {

DropHandler::DropHandler(common::FileProcedures& files, platform::EventPump& events, app::ErrorReport& report,
                         FileListModel& list)
    : files_(files), list_(list), scan_(files, events, report) {}

bool DropHandler::acceptsDrag(bool offersFileList) const { return offersFileList && !list_.isLocked(); }

void DropHandler::drop(const QStringList& paths) {
    if (list_.isLocked()) return;
    const QChar separator = QLatin1Char(files_.rules().separator);
    for (const QString& path : paths) {
        try {
            const auto attributes = files_.fileSystem().attributes(path);
            if (attributes && (*attributes & platform::file_attribute::directory)) {
                QStringList folders{path + separator};
                scan_.GetSubDirectories2016(folders, true);
                appendFilesOfFolders(folders, QStringLiteral("*.*"), scan_, files_, list_, nullptr);
            } else {
                list_.append(path);
            }
        } catch (const std::exception&) {
            // This item is left out; the rest of the drop goes on.
        }
    }
}

}  // namespace ordovane::filelist
