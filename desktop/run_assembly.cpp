#include "desktop/run_assembly.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>

namespace ordovane::desktop {

namespace {
// "Add Access Database File(s)", "Clear List", "Load Sample/Example Files", "Add All File(s) In Folder",
// "Assign Password To Selected", "Start Reducing".
constexpr int list_changing_buttons[] = {3, 5, 6, 7, 8, 9};
}  // namespace

int MainWindowForRun::entryCount() { return window_.fileList().count(); }

std::vector<reduction::RunEntry> MainWindowForRun::entries() {
    std::vector<reduction::RunEntry> result;
    for (const auto& entry : window_.fileList().entries()) result.push_back({entry.path, entry.password});
    return result;
}

void MainWindowForRun::setProgressValue(int value) { window_.progressBar().setValue(value); }

void MainWindowForRun::setProgressText(const QString& text) { window_.progressBar().setFormat(text); }

void MainWindowForRun::setListLocked(bool locked) {
    window_.fileList().setLocked(locked);
    for (int number : list_changing_buttons)
        if (QPushButton* button = window_.button(number)) button->setEnabled(!locked);
}

void MainWindowForRun::hideWindow() { window_.hide(); }

RunAssembly::RunAssembly(platform::Services services, app::ErrorReport& report, filelist::MainWindow& window,
                         std::function<void()> quit)
    : calls_(services.events, services.engines),
      mainView_(window),
      results_(services, report, area_),
      run_(reduction::RunParts{services, report, sizes_, area_, random_, calls_}, mainView_, results_),
      quit_(std::move(quit)) {
    run_.setStopper([this] { calls_.requestStop(); });
    results_.setMainWindowShower([&window] { window.show(); });
    results_.setEndHandler([this] { endApplication(); });
    window.setReductionRunner(this);
    // Closing the main window during a run stops the engine, waits for it and removes the run's files
    // before the application ends.
    window.setCloseHandler([this] { run_.abandon([this] { endApplication(); }); });
}

void RunAssembly::endApplication() {
    calls_.clearStop();
    if (quit_) quit_();
    else QCoreApplication::exit(0);
}

}  // namespace ordovane::desktop
