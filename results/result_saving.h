#pragma once
// Saving the reduced files: "Save Results" copies each reduced temporary copy into the output folder
// under its source's reduced name; "..." chooses the output folder.

#include "app/error_report.h"
#include "common/files/file_procedures.h"
#include "platform/services.h"
#include "reduction/run_record.h"

#include <QString>

#include <optional>

class QWidget;

namespace ordovane::results {

// Whether two paths name the same file (through links too, when both exist).
bool sameFile(const QString& first, const QString& second);

class ResultSaving {
public:
    ResultSaving(platform::Services services, app::ErrorReport& report);

    // "Save Results". Only copies that were reduced are saved; a copy is written beside its target and
    // renamed into place; a target that is a file of the list is never written, and the final message
    // names it.
    void SaveResults(const QString& outputFolder, const reduction::RunRecord& record);

    // "...": the new output folder text (ending in a separator), or nullopt when the user cancelled.
    std::optional<QString> ChooseOutputFolder(QWidget* owner);

private:
    platform::Services services_;
    app::ErrorReport& report_;
    common::FileProcedures files_;
};

}  // namespace ordovane::results
