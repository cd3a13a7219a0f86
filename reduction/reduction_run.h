#pragma once
// "Start Reducing": walks the list from top to bottom; for every entry whose extension holds "db" it makes
// a temporary copy in the run's private folder, compacts the copy in place, measures source and copy, and
// fills the results window; then shows the results window and hides the main window.

#include "app/error_report.h"
#include "common/files/file_procedures.h"
#include "platform/services.h"
#include "reduction/access1.h"
#include "reduction/engine_calls.h"
#include "reduction/file_size.h"
#include "reduction/run_views.h"
#include "reduction/temporary_area.h"

#include <functional>
#include <memory>

namespace ordovane::reduction {

// The message for a list entry that is not taken for a database.
QString notADatabaseMessage(const QString& path);

// The progress value for entry i (1-based) of m: the whole part of i / m × 100.
int progressValue(int i, int m);

struct RunParts {
    platform::Services services;
    app::ErrorReport& report;
    FileSizes& sizes;
    TemporaryArea& area;
    platform::RandomSource& random;  // the digits of temporary names
    EngineCalls& calls;
};

class ReductionRun {
public:
    ReductionRun(RunParts parts, RunMainWindow& mainWindow, RunResults& results);

    void PushButton9_Click();

    bool isRunning() const { return running_; }
    // Ends a run under way as soon as the engine stops: no further file is taken, the temporary copies and
    // the private folder are removed, the results window is not shown, and then `then` runs. Without a run
    // under way `then` runs at once.
    void abandon(std::function<void()> then);
    // Lets a stop reach the engine (the worker-thread calls); none for direct calls.
    void setStopper(std::function<void()> stopper) { stopper_ = std::move(stopper); }

private:
    void processEntry(app::Guard& guard, int i, int m, const RunEntry& entry, RunRecord& record);
    QString chooseTemporaryPath(app::Guard& guard, const QString& path, RunRecord& record);
    void finish(app::Guard& guard, RunRecord& record);

    RunParts parts_;
    RunMainWindow& main_;
    RunResults& results_;
    common::FileProcedures files_;
    Access1 access_;
    bool running_ = false;
    bool abandoned_ = false;
    std::function<void()> afterAbandon_;
    std::function<void()> stopper_;
};

}  // namespace ordovane::reduction
