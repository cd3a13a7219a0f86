#include "reduction/run_record.h"

namespace ordovane::reduction {

QStringList RunRecord::temporaryPaths() const {
    QStringList paths;
    for (const auto& item : items) paths << item.temporaryPath;
    return paths;
}

void deleteTemporaryCopies(RunRecord& record, common::FileProcedures& files, platform::EventPump& events,
                           TemporaryArea& area) {
    if (record.copiesDeleted) return;
    record.copiesDeleted = true;
    for (const auto& item : record.items) files.DeleteFileSafe(item.temporaryPath);
    events.processPendingEvents();
    events.processPendingEvents();
    removeRunFolder(record, files, area);
}

void removeRunFolder(const RunRecord& record, common::FileProcedures& files, TemporaryArea& area) {
    if (record.folder.isEmpty()) return;
    if (files.PathExists(record.folder + QStringLiteral("/Temp.mdb"))) files.DeleteFileSafe(record.folder + QStringLiteral("/Temp.mdb"));
    area.removeFolder(record.folder);
}

}  // namespace ordovane::reduction
