// Ordovane: compacts Microsoft Access databases, many at a time.
//
// Assembles the application: the platform services, the error report, the main window and its start-up.

#include "app/config.h"
#include "app/error_report.h"
#include "app/start_up.h"
#include "filelist/main_window.h"
#include "filelist/sample_files.h"
#include "platform/native/native_engines.h"
#include "platform/qt/qt_services.h"
#include "desktop/run_assembly.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(ordovane::app::config::settings_application);

    ordovane::platform::QtServices platform(std::make_unique<ordovane::platform::native::NativeDatabaseEngines>());
    const ordovane::platform::Services services = platform.services();
    ordovane::app::ErrorReport report(services.messageBox);

    ordovane::filelist::MainWindow window(services, report);
    // "Start Reducing", the results window, and what closing either window does.
    ordovane::desktop::RunAssembly runs(services, report, window);
    ordovane::app::StartUpSequence startUp(services, report, window, [&window] { window.sampleFiles().SetUpSamples(); });
    startUp.Form_Load();
    QStringList files;  // Qt has taken its own options out of argv by now
    for (int i = 1; i < argc; ++i) files << QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
    window.openFiles(files);
    window.centreOnScreen();
    window.show();
    return QApplication::exec();
}
