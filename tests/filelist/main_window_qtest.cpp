// The main window driven through its real controls, offscreen.

#include "app/start_up.h"
#include "filelist/list_selection.h"
#include "filelist/main_window.h"
#include "platform/application_title.h"
#include "platform/fake/fake_services.h"

#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

using namespace ordovane;

class CountingRunner : public filelist::ReductionRunner {
public:
    int runs = 0;
    void startReducing() override { ++runs; }
};

class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<platform::FakeServices> fakes;
    std::unique_ptr<app::ErrorReport> report;
    std::unique_ptr<filelist::MainWindow> window;

    QTreeView& list() { return window->listView(); }
    QPoint rowCentre(int row) { return list().visualRect(window->fileList().index(row, 0)).center(); }
    QStringList paths() {
        QStringList out;
        for (const auto& e : window->fileList().entries()) out << e.path;
        return out;
    }
    void moveWithButton(const QPoint& at) {
        QMouseEvent move(QEvent::MouseMove, at, list().viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(list().viewport(), &move);
    }

private slots:
    void init() {
        fakes = std::make_unique<platform::FakeServices>();
        report = std::make_unique<app::ErrorReport>(fakes->messageBox);
        window = std::make_unique<filelist::MainWindow>(fakes->services(), *report);
        window->setCloseHandler([] {});
        app::StartUpSequence(fakes->services(), *report, *window, {}).Form_Load();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() { window.reset(); }

    void layoutFollowsTheTwips() {
        QCOMPARE(window->size(), QSize(window->twips(8040), window->twips(5325)));
        if (window->logicalDpiY() == 96) QCOMPARE(window->size(), QSize(536, 355));
        QCOMPARE(list().geometry(), QRect(window->twips(120), window->twips(120), window->twips(7800), window->twips(2535)));
        QCOMPARE(window->progressBar().geometry(),
                 QRect(window->twips(120), window->twips(4800), window->twips(7800), window->twips(405)));
        QCOMPARE(window->button(9)->geometry(), QRect(window->twips(120), window->twips(4280), window->twips(7800), window->twips(405)));
        QCOMPARE(window->button(1)->geometry(), QRect(window->twips(4080), window->twips(3770), window->twips(3840), window->twips(405)));
    }

    void captionsAndTexts() {
        QCOMPARE(window->windowTitle(), QStringLiteral("Ordovane"));
        QCOMPARE(platform::applicationTitle(), QStringLiteral("Ordovane"));
        const std::pair<int, const char*> captions[] = {
            {1, "Help"}, {3, "Add Access Database File(s)"}, {5, "Clear List"}, {6, "Load Sample/Example Files"},
            {7, "Add All File(s) In Folder"}, {8, "Assign Password To Selected"}, {9, "Start Reducing"}};
        for (const auto& [number, caption] : captions) QCOMPARE(window->button(number)->text(), QString::fromLatin1(caption));
        QCOMPARE(window->findChildren<QPushButton*>().size(), 7);
        QCOMPARE(window->progressBar().text(), QStringLiteral("Progress Bar"));
        QCOMPARE(list().toolTip(), QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line "
                                                  "to right and out of window to reveal full names."));
        QCOMPARE(window->fileList().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Access File(s)"));
        QCOMPARE(window->fileList().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Database Password (Optional)"));
        QCOMPARE(list().header()->sectionSize(0), window->twips(4500));
        QCOMPARE(list().header()->sectionSize(1), window->twips(3000));
        QCOMPARE(window->font().family(), QStringLiteral("Arial"));
        QVERIFY(window->font().bold());
        QCOMPARE(window->button(3)->font().pointSizeF(), 11.25);
    }

    static QWidget* nextTabStop(QWidget* from) {
        QWidget* next = from->nextInFocusChain();
        while (next != from && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
        return next;
    }

    void tabOrder() {
        QCOMPARE(nextTabStop(&list()), static_cast<QWidget*>(window->button(8)));
        const int order[] = {8, 3, 7, 5, 6, 9, 1};
        for (int i = 0; i + 1 < 7; ++i)
            QCOMPARE(nextTabStop(window->button(order[i])), static_cast<QWidget*>(window->button(order[i + 1])));
    }

    void deleteKeyAndDoubleClickRemoveUnlessBusy() {
        for (const char* p : {"/a.mdb", "/b.mdb", "/c.mdb"}) window->fileList().append(QString::fromLatin1(p));
        filelist::selectRow(window->selection(), 1);
        list().setFocus();
        QTest::keyClick(&list(), Qt::Key_X);
        QCOMPARE(window->fileList().count(), 3);
        QTest::keyClick(&list(), Qt::Key_Delete);
        QCOMPARE(paths(), (QStringList{"/a.mdb", "/c.mdb"}));

        window->windowPointer().setPointer(platform::pointer::hourglass);
        QVERIFY(window->isBusy());
        filelist::selectRow(window->selection(), 0);
        QTest::keyClick(&list(), Qt::Key_Delete);
        QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, rowCentre(0));
        QTest::mouseClick(window->button(5), Qt::LeftButton);
        QCOMPARE(paths(), (QStringList{"/a.mdb", "/c.mdb"}));

        window->windowPointer().setPointer(platform::pointer::normal);
        // A real double click begins with a press that selects the row.
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, rowCentre(1));
        QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, rowCentre(1));
        QCOMPARE(paths(), (QStringList{"/a.mdb"}));
        QTest::mouseClick(window->button(5), Qt::LeftButton);
        QCOMPARE(window->fileList().count(), 0);
    }

    void draggingARowWithTheMouse() {
        for (const char* p : {"/a.mdb", "/b.mdb", "/c.mdb", "/d.mdb"}) window->fileList().append(QString::fromLatin1(p));
        QTest::mousePress(list().viewport(), Qt::LeftButton, {}, rowCentre(0));
        for (int row = 1; row <= 3; ++row) moveWithButton(rowCentre(row));
        QTest::mouseRelease(list().viewport(), Qt::LeftButton, {}, rowCentre(3));
        QCOMPARE(paths(), (QStringList{"/b.mdb", "/c.mdb", "/d.mdb", "/a.mdb"}));
        QCOMPARE(filelist::selectedRow(window->selection()), std::optional<int>(3));
        QCOMPARE(list().viewport()->cursor().shape(), Qt::ArrowCursor);
    }

    void handOverButtonsDefaultElsewhereHourglassKept() {
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(window->button(3), &enter);
        QCOMPARE(window->windowPointer().pointer(), platform::pointer::custom);
        QTest::mouseMove(window.get(), QPoint(2, 2));
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), window->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &move);
        QCOMPARE(window->windowPointer().pointer(), platform::pointer::normal);
        window->windowPointer().setPointer(platform::pointer::hourglass);
        QCoreApplication::sendEvent(window->button(3), &enter);
        QCOMPARE(window->windowPointer().pointer(), platform::pointer::hourglass);
        QCOMPARE(window->cursor().shape(), Qt::WaitCursor);
    }

    void buttonsReachTheirHandlers() {
        QTest::mouseClick(window->button(1), Qt::LeftButton);
        QCOMPARE(fakes->messageBox.shown.size(), std::size_t(1));
        QVERIFY(fakes->messageBox.shown[0].text.startsWith(QStringLiteral("You only need to set a password")));

        fakes->fileOpenDialog.results = {QStringLiteral("/srv/a.mdb")};
        QTest::mouseClick(window->button(3), Qt::LeftButton);
        QCOMPARE(paths(), QStringList{"/srv/a.mdb"});

        filelist::selectRow(window->selection(), 0);
        fakes->inputBox.answers = {QStringLiteral("pw")};
        QTest::mouseClick(window->button(8), Qt::LeftButton);
        QCOMPARE(window->fileList().entry(0).password, QStringLiteral("pw"));

        CountingRunner runner;
        QTest::mouseClick(window->button(9), Qt::LeftButton);  // no runner yet: nothing
        window->setReductionRunner(&runner);
        QTest::mouseClick(window->button(9), Qt::LeftButton);
        QCOMPARE(runner.runs, 1);
    }

    bool dragEnterAccepted(QMimeData& data) {
        const QPoint at = rowCentre(0).isNull() ? QPoint(20, 40) : rowCentre(0);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list().viewport(), &enter);
        return enter.isAccepted();
    }
    void dropOnList(QMimeData& data) {
        QDropEvent drop(QPointF(20, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list().viewport(), &drop);
    }

    void droppingOnTheList() {
        QMimeData text;
        text.setText(QStringLiteral("/d/a.mdb"));
        QVERIFY(!dragEnterAccepted(text));
        dropOnList(text);
        QCOMPARE(window->fileList().count(), 0);

        fakes->fileSystem.addFile(QStringLiteral("/F/x.mdb"));
        fakes->fileSystem.addFile(QStringLiteral("/F/sub/y.txt"));
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile("/d/c.mdb"), QUrl::fromLocalFile("/d/a.mdb"), QUrl::fromLocalFile("/F"),
                       QUrl::fromLocalFile("/d/b.mdb")});
        QVERIFY(dragEnterAccepted(files));
        dropOnList(files);
        QCOMPARE(paths(), (QStringList{"/d/c.mdb", "/d/a.mdb", "/F/x.mdb", "/F/sub/y.txt", "/d/b.mdb"}));

        window->fileList().setLocked(true);  // during a run
        QVERIFY(!dragEnterAccepted(files));
        dropOnList(files);
        QCOMPARE(window->fileList().count(), 5);
    }

    void folderAndSampleButtons() {
        fakes->fileSystem.addFile(QStringLiteral("/A/a.mdb"));
        fakes->inputBox.answers = {QStringLiteral("mdb")};
        fakes->folderBrowser.results = {QStringLiteral("/A")};
        QTest::mouseClick(window->button(7), Qt::LeftButton);
        QCOMPARE(paths(), QStringList{"/A/a.mdb"});
        QCOMPARE(window->windowPointer().pointer(), platform::pointer::normal);

        QTest::mouseClick(window->button(6), Qt::LeftButton);
        QCOMPARE(fakes->messageBox.shown.size(), std::size_t(1));
        QCOMPARE(fakes->messageBox.shown[0].buttons, platform::MessageButtons::YesNo);
    }

    void aLockedListRefusesEveryChange() {
        window->fileList().append(QStringLiteral("/a.mdb"));
        filelist::selectRow(window->selection(), 0);
        window->fileList().setLocked(true);
        fakes->fileOpenDialog.results = {QStringLiteral("/b.mdb")};
        fakes->inputBox.answers = {QStringLiteral("pw"), QStringLiteral("mdb")};
        for (const int number : {3, 6, 7, 8, 5}) QTest::mouseClick(window->button(number), Qt::LeftButton);
        QTest::keyClick(&list(), Qt::Key_Delete);
        QCOMPARE(paths(), QStringList{"/a.mdb"});
        QCOMPARE(window->fileList().entry(0).password, QString());
        QVERIFY(fakes->fileOpenDialog.requests.empty());
        QVERIFY(fakes->inputBox.asked.empty());
        QVERIFY(fakes->messageBox.shown.empty());
    }

    void closingCallsTheCloseHandler() {
        int closes = 0;
        window->setCloseHandler([&] { ++closes; });
        window->close();
        QCOMPARE(closes, 1);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_qtest.moc"
