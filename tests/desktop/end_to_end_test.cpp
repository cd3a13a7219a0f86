// The whole road through the real windows on the native engine, over databases of the corpus: a run,
// the results window, saving, and "< Back". Scratch copies of the corpus files are the list's sources.

#include "app/error_report.h"
#include "filelist/main_window.h"
#include "filelist/sample_files.h"
#include "platform/fake/fake_services.h"
#include "platform/native/native_engines.h"
#include "platform/qt/posix_file_system.h"
#include "platform/qt/qt_event_pump.h"
#include "reduction/file_size.h"
#include "desktop/run_assembly.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace ordovane::desktop {
using results::ResultsWindow;
namespace {

const QString corpus = QStringLiteral(ORDOVANE_CORPUS_DIR);

QByteArray sha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

class EndToEnd : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        QDir root(scratch.path());
        for (const char* folder : {"in", "temp", "Desktop", "out", "app"}) ASSERT_TRUE(root.mkpath(QString::fromLatin1(folder)));
        environment.temp = scratch.filePath(QStringLiteral("temp"));
        environment.desktop = scratch.filePath(QStringLiteral("Desktop"));
        environment.application = scratch.filePath(QStringLiteral("app"));
        window.addListColumn(QStringLiteral("Access File(s)"));
        window.addListColumn(QStringLiteral("Database Password (Optional)"));
        window.show();
    }

    // A scratch copy of a corpus file; the corpus itself is never written.
    QString source(const QString& corpusFile) {
        const QString from = corpus + QLatin1Char('/') + corpusFile;
        const QString to = scratch.filePath(QStringLiteral("in/") + QFileInfo(from).fileName());
        EXPECT_TRUE(QFile::copy(from, to)) << from.toStdString();
        return to;
    }

    QString textFile(const QString& name) {
        const QString path = scratch.filePath(QStringLiteral("in/") + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("This is plain text, not a database.\n");
        return path;
    }

    void add(const QString& path, const QString& password = {}) {
        window.fileList().append(path);
        if (!password.isEmpty()) window.fileList().setPassword(window.fileList().count() - 1, password);
    }

    void startReducing() { window.button(9)->click(); }

    QStringList filesIn(const QString& folder) {
        return QDir(scratch.filePath(folder)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir scratch;
    platform::FakeMessageBox messageBox;
    platform::FakeInputBox inputBox;
    platform::FakeFileOpenDialog fileOpenDialog;
    platform::FakeFolderBrowser folderBrowser;
    platform::FakeSettingsStore settings;
    platform::PosixFileSystem fileSystem;
    platform::FakeEnvironment environment;
    platform::FakeDesktopLauncher desktop;
    platform::QtEventPump events;
    platform::FakeRandomSource random;
    platform::native::NativeDatabaseEngines engines;
    platform::Services services{messageBox, inputBox,    fileOpenDialog, folderBrowser, settings, fileSystem,
                                environment, desktop,    events,         random,        engines};
    app::ErrorReport report{messageBox};
    filelist::MainWindow window{services, report};
    int quits = 0;
    RunAssembly assembly{services, report, window, [this] { ++quits; }};
};

TEST_F(EndToEnd, TextFileAndTwoDatabasesAreReducedSavedAndCleanedUp) {
    const QString text = textFile(QStringLiteral("readme.txt"));
    const QString accdb = source(QStringLiteral("bloated/asample-churned.accdb"));
    const QString mdb = source(QStringLiteral("bloated/password2000-churned.mdb"));
    const QByteArray accdbHash = sha256(accdb);
    const QByteArray mdbHash = sha256(mdb);
    add(text);
    add(accdb);
    add(mdb, QStringLiteral("password"));

    startReducing();

    ASSERT_EQ(messageBox.shown.size(), 1u);
    EXPECT_EQ(messageBox.shown[0].text, QStringLiteral("Error #191014: File ") + text +
                                            QStringLiteral("\r\nprobably not a database.\r\nPlease email "
                                                           "support@ordovane.example with a screenshot of this message "
                                                           "if you have any questions."));
    EXPECT_EQ(messageBox.shown[0].title, QStringLiteral("Application Error"));
    EXPECT_EQ(messageBox.shown[0].icon, platform::MessageIcon::Exclamation);

    ResultsWindow& results = assembly.resultsWindow();
    EXPECT_TRUE(results.isVisible());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.progressBar().value(), 0);
    EXPECT_EQ(window.progressBar().format(), QStringLiteral("Progress Bar"));
    const QStringList copies = results.mColFiles();
    ASSERT_EQ(copies.size(), 2);
    QTreeWidget& list = results.listView();
    ASSERT_EQ(list.topLevelItemCount(), 2);
    const QString sources[] = {accdb, mdb};
    for (int row = 0; row < 2; ++row) {
        const QTreeWidgetItem* item = list.topLevelItem(row);
        const qint64 before = QFileInfo(sources[row]).size();
        const qint64 after = QFileInfo(copies[row]).size();
        EXPECT_EQ(item->text(0), QFileInfo(sources[row]).fileName());
        EXPECT_EQ(item->text(1), reduction::FormatFileSize(before));
        EXPECT_EQ(item->text(2), reduction::FormatFileSize(after));
        EXPECT_GT(after, 0);
        EXPECT_LT(after, before) << sources[row].toStdString();
    }
    // The copies sit in a private folder inside TEMP; no work file is left.
    const QString runFolder = QFileInfo(copies[0]).path();
    EXPECT_EQ(QFileInfo(runFolder).dir().path(), environment.temp);
    EXPECT_EQ(QFile::permissions(runFolder) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_FALSE(QFile::exists(runFolder + QStringLiteral("/Temp.mdb")));

    // Save into a fresh folder.
    results.outputFolderBox().setText(scratch.filePath(QStringLiteral("out")) + QLatin1Char('/'));
    messageBox.shown.clear();
    results.button(6)->click();
    ASSERT_EQ(messageBox.shown.size(), 1u);
    EXPECT_EQ(messageBox.shown[0].text, QStringLiteral("Done."));
    EXPECT_EQ(filesIn(QStringLiteral("out")),
              (QStringList{QStringLiteral("asample-churned-reduced.accdb"), QStringLiteral("password2000-churned-reduced.mdb")}));

    // Both readers read the saved files with the same rows as their sources.
    const struct {
        QString source, saved, password;
    } checks[] = {
        {accdb, scratch.filePath(QStringLiteral("out/asample-churned-reduced.accdb")), QString()},
        {mdb, scratch.filePath(QStringLiteral("out/password2000-churned-reduced.mdb")), QStringLiteral("password")},
    };
    for (const auto& check : checks) {
        QProcess compare;
        QStringList arguments{QStringLiteral(ORDOVANE_COMPARE_SCRIPT), QStringLiteral(ORDOVANE_READERS_DIR), check.source,
                              check.saved};
        if (!check.password.isEmpty()) arguments << check.password;
        compare.start(QStringLiteral(ORDOVANE_PYTHON), arguments);
        ASSERT_TRUE(compare.waitForFinished(600000));
        EXPECT_EQ(compare.exitCode(), 0) << compare.readAllStandardOutput().toStdString()
                                         << compare.readAllStandardError().toStdString();
    }
    EXPECT_EQ(sha256(accdb), accdbHash);
    EXPECT_EQ(sha256(mdb), mdbHash);

    // "< Back" deletes the copies and their folder and shows the list unchanged.
    results.button(8)->click();
    for (const auto& copy : copies) EXPECT_FALSE(QFile::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(runFolder));
    EXPECT_TRUE(filesIn(QStringLiteral("temp")).isEmpty());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(results.isVisible());
    EXPECT_EQ(window.fileList().count(), 3);
    EXPECT_EQ(quits, 0);
}

// The sample databases the build writes beside the program: loaded with "Load Sample/Example Files",
// reduced, saved; each comes out at least 40% smaller and both readers read it as its source.
TEST_F(EndToEnd, SampleFilesLoadReduceByAtLeastFortyPercentAndKeepTheirContents) {
    const QDir built(QStringLiteral(ORDOVANE_SAMPLES_DIR));
    const QStringList names = built.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 6) << "no samples in " << built.path().toStdString();
    const QString samples = scratch.filePath(QStringLiteral("app/Samples"));
    ASSERT_TRUE(QDir().mkpath(samples));
    QMap<QString, QByteArray> hashes;
    for (const QString& name : names) {
        ASSERT_TRUE(QFile::copy(built.filePath(name), samples + QLatin1Char('/') + name));
        hashes[name] = sha256(samples + QLatin1Char('/') + name);
    }
    window.sampleFiles().SetUpSamples();
    messageBox.answers.push_back(platform::MessageAnswer::No);  // do not open the folder
    window.button(6)->click();
    ASSERT_EQ(window.fileList().count(), names.size());
    messageBox.shown.clear();

    startReducing();

    EXPECT_TRUE(messageBox.shown.empty());
    ResultsWindow& results = assembly.resultsWindow();
    ASSERT_TRUE(results.isVisible());
    const QStringList copies = results.mColFiles();
    ASSERT_EQ(copies.size(), names.size());
    QTreeWidget& list = results.listView();
    ASSERT_EQ(list.topLevelItemCount(), names.size());
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        const QString name = list.topLevelItem(row)->text(0);
        const qint64 before = QFileInfo(samples + QLatin1Char('/') + name).size();
        const qint64 after = QFileInfo(copies[row]).size();
        EXPECT_GT(after, 0) << name.toStdString();
        EXPECT_LE(after * 10, before * 6) << name.toStdString() << ": " << before << " -> " << after;
    }

    results.outputFolderBox().setText(scratch.filePath(QStringLiteral("out")) + QLatin1Char('/'));
    messageBox.shown.clear();
    results.button(6)->click();
    ASSERT_EQ(messageBox.shown.size(), 1u);
    EXPECT_EQ(messageBox.shown[0].text, QStringLiteral("Done."));
    for (const QString& name : names) {
        const QFileInfo info(name);
        const QString saved =
            scratch.filePath(QStringLiteral("out/") + info.completeBaseName() + QStringLiteral("-reduced.") + info.suffix());
        ASSERT_TRUE(QFile::exists(saved)) << saved.toStdString();
        QProcess compare;
        compare.start(QStringLiteral(ORDOVANE_PYTHON), {QStringLiteral(ORDOVANE_COMPARE_SCRIPT), QStringLiteral(ORDOVANE_READERS_DIR),
                                                       samples + QLatin1Char('/') + name, saved});
        ASSERT_TRUE(compare.waitForFinished(600000));
        EXPECT_EQ(compare.exitCode(), 0) << name.toStdString() << compare.readAllStandardOutput().toStdString()
                                         << compare.readAllStandardError().toStdString();
        EXPECT_EQ(sha256(samples + QLatin1Char('/') + name), hashes[name]) << name.toStdString();
    }
}

TEST_F(EndToEnd, TextNamedMdbGivesTheUnrecognizedFormatMessageAndNoRow) {
    const QString fake = textFile(QStringLiteral("notreally.mdb"));
    add(fake);
    startReducing();
    ASSERT_EQ(messageBox.shown.size(), 1u);
    EXPECT_EQ(messageBox.shown[0].text, QStringLiteral("Error #185519: Unrecognized database format: \r\n") + fake +
                                            QStringLiteral("\r\nPlease email support@ordovane.example with a screenshot "
                                                           "of this message if you have any questions."));
    EXPECT_EQ(messageBox.shown[0].title, QStringLiteral("Application Error"));
    EXPECT_EQ(messageBox.shown[0].icon, platform::MessageIcon::Exclamation);
    EXPECT_EQ(assembly.resultsWindow().listView().topLevelItemCount(), 0);
    EXPECT_EQ(assembly.resultsWindow().mColFiles().size(), 1);
    // Nothing is saved for it.
    assembly.resultsWindow().outputFolderBox().setText(scratch.filePath(QStringLiteral("out")));
    assembly.resultsWindow().button(6)->click();
    EXPECT_TRUE(filesIn(QStringLiteral("out")).isEmpty());
}

TEST_F(EndToEnd, WrongPasswordGivesNoRowAndNoMessage) {
    add(source(QStringLiteral("bloated/password2000-churned.mdb")), QStringLiteral("not the password"));
    startReducing();
    EXPECT_TRUE(messageBox.shown.empty());
    EXPECT_EQ(assembly.resultsWindow().listView().topLevelItemCount(), 0);
    EXPECT_TRUE(assembly.resultsWindow().isVisible());
}

TEST_F(EndToEnd, ClosingTheMainWindowDuringARunStopsAndCleansUp) {
    add(source(QStringLiteral("bloated/asample-churned.accdb")));
    add(source(QStringLiteral("bloated/password2000-churned.mdb")), QStringLiteral("password"));
    // Close the main window as soon as the run's first copy exists.
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!filesIn(QStringLiteral("temp")).isEmpty() && assembly.run().isRunning()) {
            closer.stop();
            window.close();
        }
    });
    closer.start();
    startReducing();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(assembly.resultsWindow().isVisible());
    EXPECT_TRUE(filesIn(QStringLiteral("temp")).isEmpty());
    EXPECT_TRUE(messageBox.shown.empty());
}

}  // namespace
}  // namespace ordovane::desktop
