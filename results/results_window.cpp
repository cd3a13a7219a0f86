#include "results/results_window.h"

#include "app/appearance.h"
#include "app/config.h"
#include "app/locations.h"
#include "app/pointer_convention.h"
#include "app/settings.h"
#include "platform/failure.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

namespace ordovane::results {

namespace {
// The text box has no guard of its own; a failure to store its text is reported under this name.
const QString text1_change_location = QStringLiteral("Ventrobel2021/08/31.Form2.Text1_Change");
}  // namespace

ResultsWindow::ResultsWindow(platform::Services services, app::ErrorReport& report, reduction::TemporaryArea& area,
                             QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      services_(services),
      report_(report),
      area_(area),
      files_(services.fileSystem, services.events),
      saving_(services, report),
      windowPointer_(this) {
    setObjectName(QStringLiteral("Form2"));
    buildControls();
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this, [this] { sessionEnding(); });
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { sessionEnding(); });
    }
}

ResultsWindow::~ResultsWindow() = default;

int ResultsWindow::twips(int value) const { return qRound(value * logicalDpiY() / 1440.0); }

void ResultsWindow::buildControls() {
    setFixedSize(twips(8040), twips(4740));
    setFont(app::windowFont());
    setMouseTracking(true);

    listView1_ = new QTreeWidget(this);
    listView1_->setObjectName(QStringLiteral("ListView1"));
    listView1_->setGeometry(twips(120), twips(120), twips(7800), twips(3135));
    listView1_->setFont(app::windowFont());
    listView1_->setRootIsDecorated(false);
    listView1_->setItemsExpandable(false);
    listView1_->setUniformRowHeights(true);
    listView1_->setAllColumnsShowFocus(true);
    listView1_->setSelectionMode(QAbstractItemView::SingleSelection);
    listView1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView1_->setColumnCount(0);
    listView1_->header()->setStretchLastSection(false);
    listView1_->header()->setSectionsMovable(false);
    listView1_->setMouseTracking(true);
    listView1_->viewport()->setMouseTracking(true);
    listView1_->viewport()->installEventFilter(this);

    frame1_ = new QGroupBox(QStringLiteral("Save File(s) To This Folder"), this);
    frame1_->setObjectName(QStringLiteral("Frame1"));
    frame1_->setGeometry(twips(120), twips(3300), twips(7800), twips(810));
    frame1_->setFont(app::windowFont());
    frame1_->setMouseTracking(true);
    frame1_->installEventFilter(this);

    text1_ = new QLineEdit(frame1_);
    text1_->setObjectName(QStringLiteral("Text1"));
    text1_->setGeometry(twips(240), twips(300), twips(6660), twips(345));
    text1_->setFont(app::windowFont());
    text1_->setMouseTracking(true);
    text1_->installEventFilter(this);
    connect(text1_, &QLineEdit::textChanged, this, &ResultsWindow::Text1_Change);

    const auto makeButton = [this](QWidget* parent, int number, const QString& caption, int left, int top, int width,
                                   int height) {
        auto* button = new QPushButton(caption, parent);
        button->setObjectName(QStringLiteral("PushButton%1").arg(number));
        button->setGeometry(twips(left), twips(top), twips(width), twips(height));
        button->setFont(app::buttonFont());
        button->setMouseTracking(true);
        button->installEventFilter(this);
        return button;
    };
    pushButton7_ = makeButton(frame1_, 7, QStringLiteral("..."), 6960, 300, 600, 345);
    pushButton8_ = makeButton(this, 8, QStringLiteral("< Back"), 120, 4230, 3720, 405);
    pushButton6_ = makeButton(this, 6, QStringLiteral("Save Results"), 3960, 4230, 3960, 405);
    connect(pushButton6_, &QPushButton::clicked, this, &ResultsWindow::PushButton6_Click);
    connect(pushButton7_, &QPushButton::clicked, this, &ResultsWindow::PushButton7_Click);
    connect(pushButton8_, &QPushButton::clicked, this, &ResultsWindow::PushButton8_Click);
    setTabOrder(listView1_, text1_);
    setTabOrder(text1_, pushButton7_);
    setTabOrder(pushButton7_, pushButton8_);
    setTabOrder(pushButton8_, pushButton6_);
}

QPushButton* ResultsWindow::button(int number) const {
    switch (number) {
        case 6: return pushButton6_;
        case 7: return pushButton7_;
        case 8: return pushButton8_;
        default: return nullptr;
    }
}

void ResultsWindow::ensureLoaded() {
    if (loaded_) return;
    loaded_ = true;
    Form_Load();
}

void ResultsWindow::Form_Load() {
    app::Guard guard(report_, app::location::form2_load);
    guard.step(100, [&] { app::SetFaceColors(this); });
    guard.step(104, [&] {
        setWindowTitle(app::config::product_name);
        setWindowIcon(QApplication::windowIcon());
    });
    const QString cursorFile = services_.environment.dataFolder() + QStringLiteral("/HAND-M.CUR");
    bool cursorExists = false;
    guard.step(106, [&] { cursorExists = files_.PathExists(cursorFile); });
    if (cursorExists) guard.step(108, [&] { windowPointer_.loadCustomPicture(cursorFile); });
    guard.step(110, [&] {
        // The default is worked out before the read, also when a value is stored.
        const QString desktop = services_.environment.desktopFolder();
        if (desktop.isEmpty())
            throw platform::Failure(platform::failure_number::path_not_found,
                                    QStringLiteral("The desktop folder cannot be determined."));
        const QString defaultFolder = desktop.endsWith(QLatin1Char('/')) ? desktop : desktop + QLatin1Char('/');
        const QString stored = app::Settings(services_.settings).outputFolder(defaultFolder);
        text1_->setText(stored);
        // Setting the text the box already shows changes nothing; the value is stored all the same.
        if (stored.isEmpty()) Text1_Change(stored);
    });
    guard.step(112, [&] { listView1_->setColumnCount(1); });
    guard.step(114, [&] { listView1_->setColumnCount(2); });
    guard.step(116, [&] {
        listView1_->setColumnCount(3);
        listView1_->setHeaderLabels({QStringLiteral("Preview"), QStringLiteral("Size Before"), QStringLiteral("Size After")});
    });
    guard.step(118, [&] { listView1_->setColumnWidth(0, twips(4800)); });
    guard.step(120, [&] { listView1_->setColumnWidth(1, twips(1300)); });
    guard.step(122, [&] { listView1_->setColumnWidth(2, twips(1300)); });
}

void ResultsWindow::Text1_Change(const QString& text) {
    try {
        app::Settings(services_.settings).saveOutputFolder(text);
    } catch (const std::exception& failure) {
        report_.report(text1_change_location, 100, app::describeFailure(failure));
    }
}

void ResultsWindow::clearRows() {
    ensureLoaded();
    listView1_->clear();
}

void ResultsWindow::setRecord(std::shared_ptr<reduction::RunRecord> record) {
    ensureLoaded();
    record_ = std::move(record);
}

int ResultsWindow::addRow(const QString& fileName) {
    ensureLoaded();
    auto* item = new QTreeWidgetItem(listView1_, QStringList{fileName, QString(), QString()});
    return listView1_->indexOfTopLevelItem(item);
}

void ResultsWindow::setRowText(int row, int column, const QString& text) {
    QTreeWidgetItem* item = listView1_->topLevelItem(row);
    if (!item) throw platform::Failure(platform::failure_number::file_not_found, QStringLiteral("No such row."));
    item->setText(column, text);
}

void ResultsWindow::showResults() {
    ensureLoaded();
    show();
    raise();
    activateWindow();
}

QStringList ResultsWindow::mColFiles() const { return record_ ? record_->temporaryPaths() : QStringList(); }

void ResultsWindow::PushButton6_Click() {
    if (!record_) {
        const reduction::RunRecord none{};
        saving_.SaveResults(text1_->text(), none);
        return;
    }
    saving_.SaveResults(text1_->text(), *record_);
}

void ResultsWindow::PushButton7_Click() {
    const auto chosen = saving_.ChooseOutputFolder(this);
    if (!chosen) return;
    app::Guard guard(report_, app::location::form2_output_folder);
    guard.step(chosen->endsWith(QLatin1Char('/')) ? 108 : 106, [&] { text1_->setText(*chosen); });
}

void ResultsWindow::deleteCopies(app::Guard& guard, int firstStep) {
    // Taken once: the copies of the run as it was handed over.
    const QStringList copies = mColFiles();
    if (record_ && !record_->copiesDeleted) {
        record_->copiesDeleted = true;
        for (const auto& copy : copies) {
            guard.step(firstStep + 2, [&] { files_.DeleteFileSafe(copy); });
            guard.step(firstStep + 4, [] {});
        }
    }
    guard.step(firstStep + 6, [&] { services_.events.processPendingEvents(); });
    guard.step(firstStep + 8, [&] { services_.events.processPendingEvents(); });
    if (record_) reduction::removeRunFolder(*record_, files_, area_);
}

void ResultsWindow::PushButton8_Click() {
    app::Guard guard(report_, app::location::form2_back);
    guard.step(100, [] {});
    // "< Back" numbers the loop 100, 104, 106 and the two event passes 108, 110.
    const QStringList copies = mColFiles();
    if (record_ && !record_->copiesDeleted) {
        record_->copiesDeleted = true;
        for (const auto& copy : copies) {
            guard.step(104, [&] { files_.DeleteFileSafe(copy); });
            guard.step(106, [] {});
        }
    }
    guard.step(108, [&] { services_.events.processPendingEvents(); });
    guard.step(110, [&] { services_.events.processPendingEvents(); });
    if (record_) reduction::removeRunFolder(*record_, files_, area_);
    guard.step(112, [&] {
        if (showMainWindow_) showMainWindow_();
    });
    guard.step(114, [&] { hide(); });
}

void ResultsWindow::Form_QueryUnload() {
    app::Guard guard(report_, app::location::form2_query_unload);
    guard.step(100, [] {});
    deleteCopies(guard, 100);
}

void ResultsWindow::sessionEnding() {
    if (!record_) return;
    reduction::deleteTemporaryCopies(*record_, files_, services_.events, area_);
}

void ResultsWindow::closeEvent(QCloseEvent* event) {
    // Closing is never cancelled and asks nothing; it ends the application.
    Form_QueryUnload();
    event->accept();
    if (endApplication_) endApplication_();
    else QCoreApplication::exit(0);
}

bool ResultsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) {
        if (watched == pushButton6_ || watched == pushButton7_ || watched == pushButton8_)
            app::pointerOverButton(windowPointer_);
        else if (watched == listView1_->viewport() || watched == frame1_ || watched == text1_)
            app::pointerOverBackground(windowPointer_);
    }
    return false;
}

void ResultsWindow::mouseMoveEvent(QMouseEvent* event) {
    app::pointerOverBackground(windowPointer_);
    QWidget::mouseMoveEvent(event);
}

}  // namespace ordovane::results
