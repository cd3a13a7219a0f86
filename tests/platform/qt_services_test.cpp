#include "platform/qt/display_text.h"
#include "platform/qt/qt_environment.h"
#include "platform/qt/qt_file_open_dialog.h"
#include "platform/qt/qt_settings_store.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace ordovane::platform;

TEST(DisplayText, BreaksLinesAtCrLfAndALoneCr) {
    EXPECT_EQ(textForDisplay(QStringLiteral("one\r\rtwo\r\nthree")), QStringLiteral("one\n\ntwo\nthree"));
    EXPECT_EQ(textForDisplay(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(FileOpenFilters, CarryTheirPatternNotTheLabelsOne) {
    const auto filters = qtNameFilters({{QStringLiteral("All Microsoft Databases (*.mdb;*.accdb)"), QStringLiteral("*.*db")},
                                        {QStringLiteral("Two (*.a)"), QStringLiteral("*.a;*.b")}});
    EXPECT_EQ(filters, (QStringList{"All Microsoft Databases (*.mdb;*.accdb) (*.*db)", "Two (*.a) (*.a *.b)"}));
}

TEST(FileOpenBuffer, IsThePathOrTheFolderWithNulSeparatedNames) {
    EXPECT_EQ(selectionBuffer({}), QString());
    EXPECT_EQ(selectionBuffer({QStringLiteral("/d/a.mdb")}), QStringLiteral("/d/a.mdb"));
    EXPECT_EQ(selectionBuffer({QStringLiteral("/d/a.mdb"), QStringLiteral("/d/b.accdb")}),
              QStringLiteral("/d") + QChar(u'\0') + QStringLiteral("a.mdb") + QChar(u'\0') + QStringLiteral("b.accdb"));
    EXPECT_EQ(selectionBuffer({QStringLiteral("/a.mdb"), QStringLiteral("/b.mdb")}),
              QStringLiteral("/") + QChar(u'\0') + QStringLiteral("a.mdb") + QChar(u'\0') + QStringLiteral("b.mdb"));
}

TEST(QtEnvironment, TempComesFromTempElseTheSystemsFolder) {
    const QByteArray saved = qgetenv("TEMP");
    QtEnvironment environment;
    qputenv("TEMP", "/srv/scratch/");
    EXPECT_EQ(environment.tempFolder(), QStringLiteral("/srv/scratch"));
    qunsetenv("TEMP");
    EXPECT_EQ(environment.tempFolder(), QDir::cleanPath(QDir::tempPath()));
    if (!saved.isEmpty()) qputenv("TEMP", saved);
}

// A build tree keeps Samples beside the program; an installed program finds share/ordovane from bin/.
TEST(QtEnvironment, DataFolderIsBesideTheProgramFirstThenTheInstalledOne) {
    QTemporaryDir root;
    const QString build = root.filePath(QStringLiteral("build/bin"));
    const QString prefix = root.filePath(QStringLiteral("usr"));
    const QString installed = prefix + QStringLiteral("/share/ordovane");
    struct Case {
        const char* name;
        QStringList folders;  // made under the temporary root before asking
        QString program;
        QString expected;
    };
    const Case cases[] = {
        {"build tree with its Samples", {QStringLiteral("build/bin/Samples")}, build, build},
        {"build tree wins over an installed copy", {QStringLiteral("build/bin/Samples"), QStringLiteral("usr/share/ordovane")},
         build, build},
        {"installed program", {QStringLiteral("usr/bin"), QStringLiteral("usr/share/ordovane/Samples")},
         prefix + QStringLiteral("/bin"), installed},
        {"nothing anywhere: the program's folder", {QStringLiteral("usr/bin")}, prefix + QStringLiteral("/bin"),
         prefix + QStringLiteral("/bin")},
    };
    for (const Case& c : cases) {
        QDir(root.path()).removeRecursively();
        for (const QString& folder : c.folders) ASSERT_TRUE(QDir(root.path()).mkpath(folder));
        EXPECT_EQ(chooseDataFolder(c.program, c.program + QStringLiteral("/../share/ordovane")), c.expected) << c.name;
    }
}

TEST(QtSettings, ReadDefaultsForMissingKeysAndKeepEmptyValues) {
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    QtSettingsStore store;
    const QString app = QStringLiteral("Calderwyn"), section = QStringLiteral("Ordovane");
    EXPECT_EQ(store.getSetting(app, section, QStringLiteral("Extension"), QStringLiteral("mdb")), QStringLiteral("mdb"));
    store.saveSetting(app, section, QStringLiteral("Output Folder"), QString());
    store.saveSetting(app, section, QStringLiteral("Extension"), QStringLiteral("accdb"));
    EXPECT_EQ(store.getSetting(app, section, QStringLiteral("Output Folder"), QStringLiteral("/desk/")), QString());
    EXPECT_EQ(store.getSetting(app, section, QStringLiteral("Extension"), QStringLiteral("mdb")), QStringLiteral("accdb"));
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/Calderwyn/Ordovane.conf")));

    // The scrambled sample list uses every character from U+0001 to U+00FF.
    QString all;
    for (char16_t code = 1; code <= 255; ++code) all += QChar(code);
    store.saveSetting(app, section, QStringLiteral("Snapshot"), all);
    QtSettingsStore again;
    EXPECT_EQ(again.getSetting(app, section, QStringLiteral("Snapshot"), QString()), all);
}

}  // namespace
