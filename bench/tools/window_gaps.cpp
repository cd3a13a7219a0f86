// How long the main window's event loop waits during a run: assembles the real windows on the native engine
// (dialogs and message boxes are stand-ins that answer at once), puts the given databases in the list,
// presses "Start Reducing", and records the gaps between the ticks of a 5 ms timer until the run ends.
// The same timer runs on an idle event loop first, as the baseline of this machine and moment.
//
//   ordovane-bench-window-gaps FILE...
// Prints the run's seconds, the tick count and the longest gaps (with when they happened).

#include "app/error_report.h"
#include "desktop/run_assembly.h"
#include "filelist/main_window.h"
#include "platform/fake/fake_services.h"
#include "platform/native/native_engines.h"
#include "platform/qt/posix_file_system.h"
#include "platform/qt/qt_event_pump.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace ordovane;

struct Gap {
    double ms;
    double at_s;  // seconds since the timer started
};

// Records the gap before every tick of a 5 ms timer while `run` runs.
std::vector<Gap> gaps_during(const std::function<void()>& run) {
    std::vector<Gap> gaps;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps.push_back(Gap{static_cast<double>(now - last) / 1e6, static_cast<double>(now) / 1e9});
        last = now;
    });
    timer.start(5);
    run();
    timer.stop();
    const qint64 end = clock.nsecsElapsed();
    gaps.push_back(Gap{static_cast<double>(end - last) / 1e6, static_cast<double>(end) / 1e9});
    return gaps;
}

void print(const char* what, std::vector<Gap> gaps, double seconds) {
    std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.ms > b.ms; });
    std::printf("%-9s seconds %8.3f  ticks %7zu  longest gap %8.1f ms", what, seconds, gaps.size(),
                gaps.empty() ? 0.0 : gaps.front().ms);
    std::printf("  next:");
    for (std::size_t i = 1; i < std::min<std::size_t>(gaps.size(), 5); ++i)
        std::printf(" %.1f ms at %.2f s", gaps[i].ms, gaps[i].at_s);
    if (!gaps.empty()) std::printf("  (longest at %.2f s)", gaps.front().at_s);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    QTemporaryDir scratch;
    QDir root(scratch.path());
    for (const char* folder : {"temp", "Desktop", "app"}) root.mkpath(QString::fromLatin1(folder));

    platform::FakeMessageBox messageBox;
    platform::FakeInputBox inputBox;
    platform::FakeFileOpenDialog fileOpenDialog;
    platform::FakeFolderBrowser folderBrowser;
    platform::FakeSettingsStore settings;
    platform::PosixFileSystem fileSystem;
    platform::FakeEnvironment environment;
    environment.temp = scratch.filePath(QStringLiteral("temp"));
    environment.desktop = scratch.filePath(QStringLiteral("Desktop"));
    environment.application = scratch.filePath(QStringLiteral("app"));
    platform::FakeDesktopLauncher desktop;
    platform::QtEventPump events;
    platform::FakeRandomSource random;
    platform::native::NativeDatabaseEngines engines;
    platform::Services services{messageBox, inputBox, fileOpenDialog, folderBrowser, settings, fileSystem,
                                environment, desktop, events, random, engines};
    app::ErrorReport report{messageBox};
    filelist::MainWindow window{services, report};
    desktop::RunAssembly assembly{services, report, window, [] {}};
    window.addListColumn(QStringLiteral("Access File(s)"));
    window.addListColumn(QStringLiteral("Database Password (Optional)"));
    window.show();
    for (int i = 1; i < argc; ++i) window.fileList().append(QString::fromLocal8Bit(argv[i]));

    QElapsedTimer idle_clock;
    idle_clock.start();
    const auto idle = gaps_during([] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    });
    print("idle", idle, static_cast<double>(idle_clock.nsecsElapsed()) / 1e9);

    QElapsedTimer run_clock;
    run_clock.start();
    const auto run = gaps_during([&] { window.button(9)->click(); });
    print("run", run, static_cast<double>(run_clock.nsecsElapsed()) / 1e9);
    for (const auto& shown : messageBox.shown) std::printf("message: %s\n", qPrintable(shown.text));
    std::printf("files reduced: %lld\n", static_cast<long long>(assembly.resultsWindow().mColFiles().size()));
    return 0;
}
