#include "app/settings.h"

#include "platform/fake/fake_simple_services.h"

#include <gtest/gtest.h>

namespace {

using namespace ordovane;

struct SettingsCase {
    QString key;
    QString defaultGiven;
    QString expected;
};

std::ostream& operator<<(std::ostream& os, const SettingsCase& c) { return os << c.key.toStdString(); }

class FirstStart : public testing::TestWithParam<SettingsCase> {};

TEST_P(FirstStart, EveryReadGivesItsDefault) {
    platform::FakeSettingsStore store;
    app::Settings settings(store);
    const auto& c = GetParam();
    QString value;
    if (c.key == app::setting_key::last_folder) value = settings.lastFolder();
    else if (c.key == app::setting_key::extension) value = settings.extension();
    else if (c.key == app::setting_key::last_folder_dot) value = settings.lastFolderDot();
    else if (c.key == app::setting_key::output_folder) value = settings.outputFolder(c.defaultGiven);
    else value = settings.snapshot(c.defaultGiven);
    EXPECT_EQ(value, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FirstStart,
    testing::Values(SettingsCase{app::setting_key::last_folder, {}, QString()},
                    SettingsCase{app::setting_key::extension, {}, QStringLiteral("mdb")},
                    SettingsCase{app::setting_key::last_folder_dot, {}, QString()},
                    SettingsCase{app::setting_key::output_folder, QStringLiteral("/home/u/Desktop/"),
                                 QStringLiteral("/home/u/Desktop/")},
                    SettingsCase{app::setting_key::snapshot, QString(), QString()},
                    SettingsCase{app::setting_key::snapshot, QStringLiteral("False"), QStringLiteral("False")}));

TEST(Settings, LiveUnderCalderwynOrdovaneWithTheirExactKeys) {
    platform::FakeSettingsStore store;
    app::Settings settings(store);
    settings.saveExtension(QStringLiteral("accdb"));
    settings.saveLastFolder(QStringLiteral("/srv/data"));
    settings.saveLastFolderDot(QStringLiteral("/srv/out"));
    settings.saveOutputFolder(QStringLiteral("/srv/out/"));
    settings.saveSnapshot(QStringLiteral("abc"));
    const QString app_name = QStringLiteral("Calderwyn"), section = QStringLiteral("Ordovane");
    EXPECT_EQ(store.stored(app_name, section, QStringLiteral("Extension")), QStringLiteral("accdb"));
    EXPECT_EQ(store.stored(app_name, section, QStringLiteral("LastFolder")), QStringLiteral("/srv/data"));
    EXPECT_EQ(store.stored(app_name, section, QStringLiteral("LastFolderDot")), QStringLiteral("/srv/out"));
    EXPECT_EQ(store.stored(app_name, section, QStringLiteral("Output Folder")), QStringLiteral("/srv/out/"));
    EXPECT_EQ(store.stored(app_name, section, QStringLiteral("Snapshot")), QStringLiteral("abc"));
    EXPECT_EQ(store.values.size(), 5u);
}

TEST(Settings, AnEmptyStoredValueReadsBackEmpty) {
    platform::FakeSettingsStore store;
    app::Settings settings(store);
    settings.saveOutputFolder(QString());
    settings.saveExtension(QString());
    EXPECT_EQ(settings.outputFolder(QStringLiteral("/home/u/Desktop/")), QString());
    EXPECT_EQ(settings.extension(), QString());
}

}  // namespace
