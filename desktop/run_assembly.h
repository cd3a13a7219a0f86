#pragma once
// Puts the run between the two windows: the main window as the run sees it (list, pointer, progress,
// locking), the results window, the engine calls on a worker thread, and what closing either window does.

#include "app/error_report.h"
#include "filelist/main_window.h"
#include "filelist/reduction_runner.h"
#include "platform/services.h"
#include "reduction/engine_calls.h"
#include "reduction/file_size.h"
#include "reduction/reduction_run.h"
#include "reduction/run_views.h"
#include "reduction/system_random_source.h"
#include "reduction/temporary_area.h"
#include "results/results_window.h"

#include <functional>

namespace ordovane::desktop {

// The main window as the run sees it.
class MainWindowForRun final : public reduction::RunMainWindow {
public:
    explicit MainWindowForRun(filelist::MainWindow& window) : window_(window) {}

    int entryCount() override;
    std::vector<reduction::RunEntry> entries() override;
    platform::MousePointer& pointer() override { return window_.windowPointer(); }
    void setProgressValue(int value) override;
    void setProgressText(const QString& text) override;
    // Locks the list against row moves and drops and disables every button that would change it or
    // start a second run.
    void setListLocked(bool locked) override;
    void hideWindow() override;

private:
    filelist::MainWindow& window_;
};

class RunAssembly final : public filelist::ReductionRunner {
public:
    // quit ends the application (by default the event loop).
    RunAssembly(platform::Services services, app::ErrorReport& report, filelist::MainWindow& window,
                std::function<void()> quit = {});

    void startReducing() override { run_.PushButton9_Click(); }

    results::ResultsWindow& resultsWindow() { return results_; }
    reduction::ReductionRun& run() { return run_; }

private:
    void endApplication();

    reduction::DiskFileSizes sizes_;
    reduction::PosixTemporaryArea area_;
    reduction::SystemRandomSource random_;
    reduction::WorkerThreadEngineCalls calls_;
    MainWindowForRun mainView_;
    results::ResultsWindow results_;
    reduction::ReductionRun run_;
    std::function<void()> quit_;
};

}  // namespace ordovane::desktop
