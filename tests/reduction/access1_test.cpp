#include "reduction/access1.h"

#include "fake_temporary_area.h"
#include "platform/fake/fake_services.h"

#include <gtest/gtest.h>

namespace ordovane::reduction {
namespace {

using platform::EngineFailure;
using platform::MessageIcon;

const QString run_folder = QStringLiteral("/tmp/ordovane-run1");
const QString work_file = run_folder + QStringLiteral("/Temp.mdb");

class Access1Test : public testing::Test {
protected:
    void SetUp() override {
        fakes.fileSystem.addFolder(run_folder);
        access.setWorkFolder(run_folder);
        // The engine writes the compacted database to the work file.
        fakes.engines.onCompact = [this](const QString&) {
            fakes.fileSystem.addFile(work_file, platform::file_attribute::archive, "compacted");
        };
    }

    QString copyNamed(const QString& name) {
        const QString path = run_folder + QLatin1Char('/') + name;
        fakes.fileSystem.addFile(path, platform::file_attribute::archive, "original");
        return path;
    }

    platform::FakeServices fakes;
    FakeTemporaryArea area{fakes.fileSystem};
    DirectEngineCalls calls;
    common::FileProcedures files{fakes.fileSystem, fakes.events};
    app::ErrorReport report{fakes.messageBox};
    Access1 access{fakes.engines, calls, files, area, fakes.events, fakes.messageBox, report};
};

TEST_F(Access1Test, JetCompactsEveryNameButAccdbInPlace) {
    for (const char* name : {"qarvin11111111.mdb", "qarvin22222222.MDB", "qarvin33333333.dbf"}) {
        fakes.engines.jetCalls.clear();
        const QString copy = copyNamed(QString::fromLatin1(name));
        ASSERT_TRUE(access.CompactDatabase(copy, QString(), QStringLiteral("/data/x.mdb"))) << name;
        ASSERT_EQ(fakes.engines.jetCalls.size(), 1u);
        EXPECT_EQ(fakes.engines.jetCalls[0].sourceConnection,
                  QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + copy +
                      QStringLiteral(";Jet OLEDB:Database Password = "));
        EXPECT_EQ(fakes.engines.jetCalls[0].destConnection,
                  QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + work_file +
                      QStringLiteral(";Jet OLEDB:Engine Type=5;"));
        EXPECT_EQ(fakes.fileSystem.content(copy), QByteArray("compacted"));
        EXPECT_FALSE(fakes.fileSystem.exists(work_file));
        EXPECT_TRUE(area.madeNormal.contains(copy));
    }
    EXPECT_TRUE(fakes.engines.daoCalls.empty());
    EXPECT_TRUE(fakes.messageBox.shown.empty());
}

TEST_F(Access1Test, AccdbGoesToDaoFirstWithTwoArgumentsWithoutPassword) {
    for (const char* name : {"qarvin11111111.accdb", "qarvin22222222.ACCDB"}) {
        fakes.engines.daoCalls.clear();
        const QString copy = copyNamed(QString::fromLatin1(name));
        ASSERT_TRUE(access.CompactDatabase(copy, QString(), QStringLiteral("/data/x.accdb")));
        ASSERT_EQ(fakes.engines.daoCalls.size(), 1u);
        const auto& call = fakes.engines.daoCalls[0];
        EXPECT_EQ(call.srcName, copy);
        EXPECT_EQ(call.dstName, work_file);
        EXPECT_FALSE(call.dstLocale || call.options || call.password);
        EXPECT_EQ(fakes.fileSystem.content(copy), QByteArray("compacted"));
    }
    EXPECT_TRUE(fakes.engines.jetCalls.empty());
}

TEST_F(Access1Test, DaoKeepsThePassword) {
    const QString copy = copyNamed(QStringLiteral("qarvin11111111.accdb"));
    ASSERT_TRUE(access.CompactDatabase(copy, QStringLiteral("abc"), QStringLiteral("/data/x.accdb")));
    ASSERT_EQ(fakes.engines.daoCalls.size(), 1u);
    const auto& call = fakes.engines.daoCalls[0];
    EXPECT_EQ(call.dstLocale, QStringLiteral(";pwd=abc"));
    EXPECT_FALSE(call.options.has_value());
    EXPECT_EQ(call.password, QStringLiteral(";pwd=abc"));
}

TEST_F(Access1Test, FailedDaoFallsBackToAce) {
    const QString copy = copyNamed(QStringLiteral("qarvin11111111.accdb"));
    fakes.engines.daoOutcomes.push_back(EngineFailure{0x80004005, QStringLiteral("no")});
    ASSERT_TRUE(access.CompactDatabase(copy, QStringLiteral("abc"), QStringLiteral("/data/x.accdb")));
    ASSERT_EQ(fakes.engines.jetCalls.size(), 1u);
    EXPECT_EQ(fakes.engines.jetCalls[0].sourceConnection,
              QStringLiteral("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=") + copy +
                  QStringLiteral(";Jet OLEDB:Database Password = abc"));
    EXPECT_EQ(fakes.engines.jetCalls[0].destConnection,
              QStringLiteral("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=") + work_file +
                  QStringLiteral(";Jet OLEDB:Engine Type=5;"));
    // The DAO failure is never shown.
    EXPECT_TRUE(fakes.messageBox.shown.empty());
}

TEST_F(Access1Test, UnrecognizedFormatShowsItsMessageAndFails) {
    const QString copy = copyNamed(QStringLiteral("qarvin11111111.mdb"));
    fakes.engines.jetOutcomes.push_back(EngineFailure{0x80004005, QStringLiteral("not a database")});
    EXPECT_FALSE(access.CompactDatabase(copy, QString(), QStringLiteral("/data/notreally.mdb")));
    ASSERT_EQ(fakes.messageBox.shown.size(), 1u);
    const auto& shown = fakes.messageBox.shown[0];
    EXPECT_EQ(shown.text, QStringLiteral("Error #185519: Unrecognized database format: \r\n/data/notreally.mdb\r\n"
                                         "Please email support@ordovane.example with a screenshot of this message if "
                                         "you have any questions."));
    EXPECT_EQ(shown.title, QStringLiteral("Application Error"));
    EXPECT_EQ(shown.icon, MessageIcon::Exclamation);
    EXPECT_EQ(shown.buttons, platform::MessageButtons::Ok);
    EXPECT_EQ(fakes.fileSystem.content(copy), QByteArray("original"));
    EXPECT_FALSE(fakes.fileSystem.exists(work_file));
}

TEST_F(Access1Test, OtherFailuresFailSilently) {
    const std::uint32_t codes[] = {platform::engine_code::wrong_password, platform::engine_code::file_not_found,
                                   platform::engine_code::access_denied, platform::engine_code::aborted};
    for (std::uint32_t code : codes) {
        const QString copy = copyNamed(QStringLiteral("qarvin11111111.mdb"));
        fakes.engines.jetOutcomes.push_back(EngineFailure{code, QStringLiteral("failed")});
        EXPECT_FALSE(access.CompactDatabase(copy, QStringLiteral("wrong"), QStringLiteral("/data/x.mdb"))) << code;
        EXPECT_EQ(fakes.fileSystem.content(copy), QByteArray("original"));
        EXPECT_FALSE(fakes.fileSystem.exists(work_file));
    }
    EXPECT_TRUE(fakes.messageBox.shown.empty());
}

TEST_F(Access1Test, MissingCopyOrEngineFailsWithoutMessage) {
    EXPECT_FALSE(access.CompactDatabase(run_folder + QStringLiteral("/qarvin99999999.mdb"), QString(),
                                        QStringLiteral("/data/x.mdb")));
    EXPECT_TRUE(fakes.engines.jetCalls.empty());
    fakes.engines.jetAvailable = false;
    EXPECT_FALSE(access.CompactDatabase(copyNamed(QStringLiteral("qarvin11111111.mdb")), QString(),
                                        QStringLiteral("/data/x.mdb")));
    EXPECT_TRUE(fakes.messageBox.shown.empty());
}

}  // namespace
}  // namespace ordovane::reduction
