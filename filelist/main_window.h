#pragma once
// The main window: the file list, the buttons that fill, edit and start it, and the progress bar. It lays
// out its controls and forwards their events; the rules live in the classes it calls.
//
// Pointer values of the window: 0 default, 11 a run is in progress (the busy state: removing rows and
// clearing the list then do nothing), 99 the hand over push buttons.

#include "app/error_report.h"
#include "app/start_up.h"
#include "common/files/file_procedures.h"
#include "filelist/file_list_model.h"
#include "filelist/reduction_runner.h"
#include "platform/qt/widget_mouse_pointer.h"
#include "platform/services.h"

#include <QWidget>

#include <functional>
#include <memory>

class QItemSelectionModel;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace ordovane::filelist {

class DropHandler;
class FileDialogAdder;
class FolderAdder;
class ListEditing;
class SampleFiles;
class PasswordAssigner;
class RowDrag;

class MainWindow : public QWidget, public app::StartUpWindow {
    Q_OBJECT
public:
    MainWindow(platform::Services services, app::ErrorReport& report, QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- What the run and the results window use.
    FileListModel& fileList() { return list_; }
    QItemSelectionModel& selection();
    platform::MousePointer& windowPointer() override { return windowPointer_; }
    // True while a run is in progress (the window's pointer is 11).
    bool isBusy() const;
    QProgressBar& progressBar() { return *progressBar1_; }
    QTreeView& listView() { return *listView1_; }
    // The run that "Start Reducing" starts; none does nothing.
    void setReductionRunner(ReductionRunner* runner) { runner_ = runner; }
    // What closing the window does; by default the application's event loop ends at once.
    void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }

    // Places the window in the centre of its screen.
    void centreOnScreen();
    // Files and folders named on the command line ("Open With" on the desktop) go into the list as if dropped.
    void openFiles(const QStringList& paths);
    // Converts a layout size in twips to pixels of this screen.
    int twips(int value) const;

    // --- The start-up's work on the window.
    void applyFaceColours() override;
    void setCaption(const QString& caption) override;
    void setApplicationIcon() override;
    void addListColumn(const QString& caption) override;
    void setListColumnWidth(int column, int twips) override;

    // --- Button handlers.
    void PushButton1_Click();  // Help
    void PushButton3_Click();  // Add Access Database File(s)
    void PushButton5_Click();  // Clear List
    void PushButton6_Click();  // Load Sample/Example Files
    void PushButton7_Click();  // Add All File(s) In Folder
    void PushButton8_Click();  // Assign Password To Selected
    void PushButton9_Click();  // Start Reducing

    QPushButton* button(int number) const;
    // The sample files, whose recording the start-up runs.
    SampleFiles& sampleFiles() { return *samples_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    bool listViewportEvent(QEvent* event);

    platform::Services services_;
    app::ErrorReport& report_;
    FileListModel list_;
    QTreeView* listView1_ = nullptr;
    QProgressBar* progressBar1_ = nullptr;
    std::vector<std::pair<int, QPushButton*>> buttons_;
    platform::WidgetMousePointer windowPointer_;
    std::unique_ptr<platform::WidgetMousePointer> listPointer_;
    std::unique_ptr<ListEditing> editing_;
    std::unique_ptr<RowDrag> rowDrag_;
    std::unique_ptr<FileDialogAdder> dialogAdder_;
    std::unique_ptr<PasswordAssigner> passwords_;
    std::unique_ptr<FolderAdder> folderAdder_;
    std::unique_ptr<SampleFiles> samples_;
    std::unique_ptr<common::FileProcedures> dropFiles_;
    std::unique_ptr<DropHandler> drops_;
    ReductionRunner* runner_ = nullptr;
    std::function<void()> closeHandler_;
    int columnsAdded_ = 0;
    QString captions_[2];
};

}  // namespace ordovane::filelist
