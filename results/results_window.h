#pragma once
// The results window "Form2": the files the last run reduced with their sizes before and after, the
// output folder, "Save Results" and "< Back". It owns the run's temporary copies and deletes them when
// the user goes back, closes it, or the session ends. Closing it ends the application.

#include "app/error_report.h"
#include "common/files/file_procedures.h"
#include "platform/qt/widget_mouse_pointer.h"
#include "platform/services.h"
#include "reduction/run_views.h"
#include "reduction/temporary_area.h"
#include "results/result_saving.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace ordovane::results {

class ResultsWindow : public QWidget, public reduction::RunResults {
    Q_OBJECT
public:
    ResultsWindow(platform::Services services, app::ErrorReport& report, reduction::TemporaryArea& area,
                  QWidget* parent = nullptr);
    ~ResultsWindow() override;

    // What "< Back" shows again.
    void setMainWindowShower(std::function<void()> show) { showMainWindow_ = std::move(show); }
    // What closing ends; by default the application's event loop.
    void setEndHandler(std::function<void()> end) { endApplication_ = std::move(end); }

    // --- What the run uses.
    void clearRows() override;
    void setRecord(std::shared_ptr<reduction::RunRecord> record) override;
    int addRow(const QString& fileName) override;
    void setRowText(int row, int column, const QString& text) override;
    void showResults() override;

    // The paths of the last run's temporary copies, in list order.
    QStringList mColFiles() const;
    const reduction::RunRecord* record() const { return record_.get(); }
    bool isLoaded() const { return loaded_; }

    // --- Handlers.
    void Form_Load();
    void PushButton6_Click();  // Save Results
    void PushButton7_Click();  // ... (output folder)
    void PushButton8_Click();  // < Back
    void Form_QueryUnload();
    void Text1_Change(const QString& text);
    // The session ends or the application quits: the temporary copies go.
    void sessionEnding();

    // --- Controls, for the look and for tests.
    QTreeWidget& listView() { return *listView1_; }
    QLineEdit& outputFolderBox() { return *text1_; }
    QPushButton* button(int number) const;
    platform::MousePointer& windowPointer() { return windowPointer_; }
    int twips(int value) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void ensureLoaded();
    void deleteCopies(app::Guard& guard, int firstStep);

    platform::Services services_;
    app::ErrorReport& report_;
    reduction::TemporaryArea& area_;
    common::FileProcedures files_;
    ResultSaving saving_;
    std::shared_ptr<reduction::RunRecord> record_;
    QTreeWidget* listView1_ = nullptr;
    QGroupBox* frame1_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QPushButton* pushButton6_ = nullptr;
    QPushButton* pushButton7_ = nullptr;
    QPushButton* pushButton8_ = nullptr;
    platform::WidgetMousePointer windowPointer_;
    std::function<void()> showMainWindow_;
    std::function<void()> endApplication_;
    bool loaded_ = false;
};

}  // namespace ordovane::results
