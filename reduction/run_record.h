#pragma once
// What one run produced, per database entry of the list: the source file, its temporary copy and whether
// the copy was reduced. The results window owns it (and the copies) from the moment the run hands it
// over; saving works from it, so a row moved in the list can never pair one file's copy with another's name.

#include "common/files/file_procedures.h"
#include "reduction/temporary_area.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace ordovane::reduction {

struct RunItem {
    QString sourcePath;     // the entry's path in the list
    QString temporaryPath;  // its copy in the run's private folder
    bool reduced = false;   // the compaction of the copy succeeded
};

struct RunRecord {
    QString folder;            // the run's private folder; empty until the first copy is named
    QStringList listPaths;     // every path in the list when the run started, databases or not
    std::vector<RunItem> items;
    bool copiesDeleted = false;

    // The temporary copies in list order: the results window's mColFiles.
    QStringList temporaryPaths() const;
};

// Removes what is left of the run's private folder: a work file, then the folder itself when empty.
void removeRunFolder(const RunRecord& record, common::FileProcedures& files, TemporaryArea& area);

// Deletes every temporary copy of the record (each with DeleteFileSafe), lets window events run twice and
// removes the private folder. Does nothing the second time.
void deleteTemporaryCopies(RunRecord& record, common::FileProcedures& files, platform::EventPump& events,
                           TemporaryArea& area);

}  // namespace ordovane::reduction
