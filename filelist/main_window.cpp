#include "filelist/main_window.h"

#include "app/appearance.h"
#include "app/pointer_convention.h"
#include "filelist/drop_handler.h"
#include "filelist/file_dialog_adder.h"
#include "filelist/folder_adder.h"
#include "filelist/help_message.h"
#include "filelist/list_editing.h"
#include "filelist/password_assigner.h"
#include "filelist/row_drag.h"
#include "filelist/sample_files.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

namespace ordovane::filelist {

namespace {

struct ButtonLayout {
    int number;
    int left, top, width, height;
    const char* caption;
};

// In tab order after the list and the progress bar.
constexpr ButtonLayout button_layout[] = {
    {8, 120, 3770, 3840, 405, "Assign Password To Selected"},
    {3, 120, 2750, 3840, 405, "Add Access Database File(s)"},
    {7, 4080, 2750, 3840, 405, "Add All File(s) In Folder"},
    {5, 120, 3260, 3840, 405, "Clear List"},
    {6, 4080, 3260, 3840, 405, "Load Sample/Example Files"},
    {9, 120, 4280, 7800, 405, "Start Reducing"},
    {1, 4080, 3770, 3840, 405, "Help"},
};

const QString list_tooltip = QStringLiteral(
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of window to reveal "
    "full names.");

}  // namespace

MainWindow::MainWindow(platform::Services services, app::ErrorReport& report, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      services_(services),
      report_(report),
      windowPointer_(this) {
    setObjectName(QStringLiteral("Form1"));
    buildControls();
    listPointer_ = std::make_unique<platform::WidgetMousePointer>(listView1_->viewport());
    editing_ = std::make_unique<ListEditing>(list_, selection(), windowPointer_, report_);
    rowDrag_ = std::make_unique<RowDrag>(list_, selection(), *listPointer_, services_.environment);
    dialogAdder_ = std::make_unique<FileDialogAdder>(services_.fileOpenDialog, services_.messageBox, report_, list_);
    passwords_ = std::make_unique<PasswordAssigner>(services_.inputBox, report_, list_, selection());
    folderAdder_ = std::make_unique<FolderAdder>(services_, report_, list_, windowPointer_);
    samples_ = std::make_unique<SampleFiles>(services_, report_);
    dropFiles_ = std::make_unique<common::FileProcedures>(services_.fileSystem, services_.events);
    drops_ = std::make_unique<DropHandler>(*dropFiles_, services_.events, report_, list_);
}

MainWindow::~MainWindow() = default;

int MainWindow::twips(int value) const { return qRound(value * logicalDpiY() / 1440.0); }

void MainWindow::buildControls() {
    setFixedSize(twips(8040), twips(5325));
    setFont(app::windowFont());
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setAutoFillBackground(true);
    setMouseTracking(true);

    listView1_ = new QTreeView(this);
    listView1_->setObjectName(QStringLiteral("ListView1"));
    listView1_->setGeometry(twips(120), twips(120), twips(7800), twips(2535));
    listView1_->setModel(&list_);
    listView1_->setFont(app::windowFont());
    listView1_->setRootIsDecorated(false);
    listView1_->setItemsExpandable(false);
    listView1_->setExpandsOnDoubleClick(false);
    listView1_->setUniformRowHeights(true);
    listView1_->setAllColumnsShowFocus(true);
    listView1_->setSelectionMode(QAbstractItemView::SingleSelection);
    listView1_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView1_->setDragEnabled(false);
    listView1_->setAcceptDrops(true);
    listView1_->viewport()->setAcceptDrops(true);
    listView1_->setTextElideMode(Qt::ElideNone);
    listView1_->header()->setStretchLastSection(false);
    listView1_->header()->setSectionResizeMode(QHeaderView::Interactive);
    listView1_->setToolTip(list_tooltip);
    listView1_->setMouseTracking(true);
    listView1_->viewport()->setMouseTracking(true);
    listView1_->viewport()->installEventFilter(this);
    listView1_->installEventFilter(this);
    connect(listView1_, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) {
        if (index.isValid()) rowDrag_->itemClicked();
    });

    progressBar1_ = new QProgressBar(this);
    progressBar1_->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar1_->setGeometry(twips(120), twips(4800), twips(7800), twips(405));
    progressBar1_->setRange(0, 100);
    progressBar1_->setValue(0);
    progressBar1_->setFormat(QStringLiteral("Progress Bar"));
    progressBar1_->setTextVisible(true);
    progressBar1_->setAlignment(Qt::AlignCenter);

    QWidget* previous = listView1_;
    for (const auto& layout : button_layout) {
        auto* button = new QPushButton(QString::fromLatin1(layout.caption), this);
        button->setObjectName(QStringLiteral("PushButton%1").arg(layout.number));
        button->setGeometry(twips(layout.left), twips(layout.top), twips(layout.width), twips(layout.height));
        button->setFont(app::buttonFont());
        QPalette colours = button->palette();
        colours.setColor(QPalette::Button, Qt::white);
        button->setPalette(colours);
        button->setMouseTracking(true);
        button->installEventFilter(this);
        setTabOrder(previous, button);
        previous = button;
        buttons_.emplace_back(layout.number, button);
        void (MainWindow::*handler)() = nullptr;
        switch (layout.number) {
            case 1: handler = &MainWindow::PushButton1_Click; break;
            case 3: handler = &MainWindow::PushButton3_Click; break;
            case 5: handler = &MainWindow::PushButton5_Click; break;
            case 6: handler = &MainWindow::PushButton6_Click; break;
            case 7: handler = &MainWindow::PushButton7_Click; break;
            case 8: handler = &MainWindow::PushButton8_Click; break;
            case 9: handler = &MainWindow::PushButton9_Click; break;
            default: break;
        }
        connect(button, &QPushButton::clicked, this, handler);
    }
}

QItemSelectionModel& MainWindow::selection() { return *listView1_->selectionModel(); }

bool MainWindow::isBusy() const { return windowPointer_.pointer() == platform::pointer::hourglass; }

QPushButton* MainWindow::button(int number) const {
    for (const auto& [n, button] : buttons_)
        if (n == number) return button;
    return nullptr;
}

void MainWindow::centreOnScreen() {
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where) return;
    const QRect area = where->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void MainWindow::openFiles(const QStringList& paths) {
    if (!paths.isEmpty()) drops_->drop(paths);
}

void MainWindow::applyFaceColours() { app::SetFaceColors(this); }

void MainWindow::setCaption(const QString& caption) { setWindowTitle(caption); }

void MainWindow::setApplicationIcon() {
    const QString file = services_.environment.dataFolder() + QStringLiteral("/ordovane.ico");
    if (!QFile::exists(file)) return;
    const QIcon icon(file);
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
}

void MainWindow::addListColumn(const QString& caption) {
    if (columnsAdded_ >= 2) return;
    captions_[columnsAdded_++] = caption;
    list_.setColumnCaptions(captions_[0], captions_[1]);
}

void MainWindow::setListColumnWidth(int column, int widthTwips) { listView1_->setColumnWidth(column, twips(widthTwips)); }

void MainWindow::PushButton1_Click() { showHelp(services_.messageBox, report_); }

// While the list is locked (a run is using it) the buttons that change it do nothing.
void MainWindow::PushButton3_Click() {
    if (!list_.isLocked()) dialogAdder_->addFiles(this);
}

void MainWindow::PushButton5_Click() { editing_->clearList(); }

void MainWindow::PushButton6_Click() {
    if (!list_.isLocked()) samples_->PushButton6_Click(list_);
}

void MainWindow::PushButton7_Click() {
    if (!list_.isLocked()) folderAdder_->addFolder(this);
}

void MainWindow::PushButton8_Click() {
    if (!list_.isLocked()) passwords_->assignToSelected();
}

void MainWindow::PushButton9_Click() {
    if (runner_) runner_->startReducing();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == listView1_->viewport()) return listViewportEvent(event);
    if (watched == listView1_) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            editing_->keyDown(key);
            return key == Qt::Key_Delete;
        }
        return false;
    }
    if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) {
        for (const auto& [number, button] : buttons_)
            if (watched == button) app::pointerOverButton(windowPointer_);
    }
    return false;
}

namespace {

// The local files of dragged data, in the order the source gives them; empty when it holds none.
QStringList droppedPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

}  // namespace

bool MainWindow::listViewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drops_->acceptsDrag(!droppedPaths(drag->mimeData()).isEmpty())) drag->acceptProposedAction();
            else drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* dropped = static_cast<QDropEvent*>(event);
            const QStringList paths = droppedPaths(dropped->mimeData());
            if (paths.isEmpty() || !drops_->acceptsDrag(true)) {
                dropped->ignore();
                return true;
            }
            dropped->acceptProposedAction();
            drops_->drop(paths);
            return true;
        }
        case QEvent::MouseButtonPress:
            rowDrag_->mouseDown();
            return false;
        case QEvent::MouseButtonRelease:
            rowDrag_->mouseUp();
            return false;
        case QEvent::MouseButtonDblClick:
            editing_->removeSelectedRow();
            return true;
        case QEvent::MouseMove: {
            app::pointerOverBackground(windowPointer_);
            if (!rowDrag_->dragging()) return false;
            const QPoint where = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QModelIndex hit = listView1_->indexAt(where);
            const int row_height = hit.isValid() ? listView1_->visualRect(hit).height() : fontMetrics().height();
            const auto band = pointerBand(where.y(), listView1_->viewport()->height(), row_height);
            const auto scroll = rowDrag_->mouseMove(hit.isValid() ? std::optional<int>(hit.row()) : std::nullopt, band);
            if (scroll) listView1_->scrollTo(list_.index(*scroll, 0));
            // The list's own press-and-move selection is left out: the dragged row carries the selection.
            return true;
        }
        default: return false;
    }
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    app::pointerOverBackground(windowPointer_);
    QWidget::mouseMoveEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (closeHandler_) closeHandler_();
    else QCoreApplication::exit(0);
}

}  // namespace ordovane::filelist
