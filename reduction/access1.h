#pragma once
// Compacting one temporary copy in place through the database engines: the Jet engine with the OLE DB
// connection strings of the Jet 4.0 and ACE 12.0 providers, and for .accdb files first the DAO engine.
// The engine writes the compacted database to the work file "Temp.mdb" in the run's private folder,
// which then takes the copy's place and is removed after every call.

#include "app/error_report.h"
#include "common/files/file_procedures.h"
#include "platform/database_engine.h"
#include "platform/event_pump.h"
#include "platform/message_box.h"
#include "reduction/engine_calls.h"
#include "reduction/temporary_area.h"

#include <QString>

namespace ordovane::reduction {

// The message for a file the engine does not take for a database (failure code 0x80004005).
QString unrecognizedFormatMessage(const QString& listPath);

class Access1 {
public:
    Access1(platform::DatabaseEngines& engines, EngineCalls& calls, common::FileProcedures& files,
            TemporaryArea& area, platform::EventPump& events, platform::MessageBox& messageBox,
            app::ErrorReport& report);

    // The folder the work file "Temp.mdb" is written in: the run's private folder.
    void setWorkFolder(const QString& folder) { workFolder_ = folder; }
    QString workFile() const;

    // Compacts temporaryCopy in place. listPath names the file in the list's message for an unrecognized
    // format. True when the attempt succeeded; the copy then holds the compacted database.
    bool CompactDatabase(const QString& temporaryCopy, const QString& password, const QString& listPath);

    // Compacts source into the new file destination through the DAO engine; true when no step failed.
    // Failures are never shown. keepPassword gives the new file the source's password.
    bool CompactWithDao(const QString& source, const QString& password, const QString& destination, bool& keepPassword);

private:
    platform::DatabaseEngines& engines_;
    EngineCalls& calls_;
    common::FileProcedures& files_;
    TemporaryArea& area_;
    platform::EventPump& events_;
    platform::MessageBox& messageBox_;
    app::ErrorReport& report_;
    QString workFolder_;
};

}  // namespace ordovane::reduction
