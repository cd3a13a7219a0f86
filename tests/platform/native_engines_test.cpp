// The native engines behind the platform's engine interface: connection strings as the reduction run
// builds them, DAO arguments, and the failure codes the application tells apart.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>

#include "platform/native/connection_string.h"
#include "platform/native/native_engines.h"

namespace {

using namespace ordovane::platform;
using namespace ordovane::platform::native;

QString corpus(const char* name) {
    const char* env = std::getenv("ORDOVANE_CORPUS_DIR");
    const std::filesystem::path dir = env ? std::filesystem::path(env) : std::filesystem::path(ORDOVANE_CORPUS_DIR);
    return QString::fromStdString((dir / name).lexically_normal().string());
}

struct ValueCase {
    const char* text;
    const char* key;
    const char* value;  // nullptr: the key is absent
};

class ConnectionStringValues : public testing::TestWithParam<ValueCase> {};

TEST_P(ConnectionStringValues, ReadsTheValueOfAKey) {
    const auto parsed = ConnectionString::parse(QString::fromUtf8(GetParam().text));
    ASSERT_TRUE(parsed.has_value()) << GetParam().text;
    const auto value = parsed->value(QString::fromUtf8(GetParam().key));
    if (!GetParam().value) {
        EXPECT_FALSE(value.has_value());
    } else {
        ASSERT_TRUE(value.has_value()) << GetParam().key;
        EXPECT_EQ(*value, QString::fromUtf8(GetParam().value));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Strings, ConnectionStringValues,
    testing::Values(
        ValueCase{"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/tmp/a b.mdb;Jet OLEDB:Database Password = abc",
                  "Jet OLEDB:Database Password", "abc"},
        ValueCase{"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/tmp/a b.mdb;Jet OLEDB:Database Password = ",
                  "Jet OLEDB:Database Password", ""},
        ValueCase{"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/tmp/a b.mdb;Jet OLEDB:Database Password = ",
                  "data source", "/tmp/a b.mdb"},
        ValueCase{"PROVIDER = Microsoft.ACE.OLEDB.12.0 ; DATA SOURCE = /w/Temp.mdb ; Jet OLEDB:Engine Type=5;",
                  "Data Source", "/w/Temp.mdb"},
        ValueCase{"Provider=x;Jet OLEDB:Engine Type=5;", "jet oledb:engine type", "5"},
        ValueCase{"Data Source='  padded  ';", "Data Source", "  padded  "},
        ValueCase{"Jet OLEDB:Database Password=\"a;b \"\"c\"\"\"", "Jet OLEDB:Database Password", "a;b \"c\""},
        ValueCase{"Jet OLEDB:Database Password='it''s'", "Jet OLEDB:Database Password", "it's"},
        ValueCase{"Data Source=first;Data Source=second", "Data Source", "second"},
        ValueCase{"Provider=x", "Data Source", nullptr}));

TEST(ConnectionString, RefusesTextThatIsNoConnectionString) {
    for (const char* text : {"Provider", "Data Source='open", "Data Source='a' b;", "=value"})
        EXPECT_FALSE(ConnectionString::parse(QString::fromUtf8(text)).has_value()) << text;
}

TEST(DaoPassword, TakesEverythingAfterPwdVerbatim) {
    EXPECT_EQ(daoPassword(QStringLiteral(";pwd=abc")), QStringLiteral("abc"));
    EXPECT_EQ(daoPassword(QStringLiteral(";PWD= a;b ")), QStringLiteral(" a;b "));
    EXPECT_EQ(daoPassword(QStringLiteral(";pwd=")), QString());
    EXPECT_FALSE(daoPassword(QStringLiteral("abc")).has_value());
}

class NativeEngines : public testing::Test {
protected:
    QString jetSource(const QString& path, const QString& password) const {
        return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path +
               QStringLiteral(";Jet OLEDB:Database Password = ") + password;
    }
    QString jetDest(const QString& path) const {
        return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path +
               QStringLiteral(";Jet OLEDB:Engine Type=5;");
    }
    QString out() const { return dir_.filePath(QStringLiteral("Temp.mdb")); }

    QTemporaryDir dir_;
    NativeDatabaseEngines engines_;
};

TEST_F(NativeEngines, JetCompactsAProtectedFileWithItsPassword) {
    auto jet = engines_.createJetEngine();
    ASSERT_TRUE(jet);
    const auto outcome = jet->CompactDatabase(jetSource(corpus("mdb-reader/password/V2000_with-password.mdb"),
                                                        QStringLiteral("password")),
                                              jetDest(out()));
    EXPECT_FALSE(outcome.has_value()) << outcome->description.toStdString();
    EXPECT_TRUE(QFile::exists(out()));
}

TEST_F(NativeEngines, DaoCompactsWithTwoOrFiveArguments) {
    auto dao = engines_.createDaoEngine();
    ASSERT_TRUE(dao);
    auto outcome = dao->CompactDatabase(corpus("mdb-reader/V2010/test.accdb"), out());
    EXPECT_FALSE(outcome.has_value()) << outcome->description.toStdString();
    QFile::remove(out());
    outcome = dao->CompactDatabase(corpus("mdb-reader/password/V2003_with-password.mdb"), out(),
                                   QStringLiteral(";pwd=password"), std::nullopt, QStringLiteral(";pwd=password"));
    EXPECT_FALSE(outcome.has_value()) << outcome->description.toStdString();
    EXPECT_TRUE(QFile::exists(out()));
}

struct FailureCase {
    const char* name;
    const char* source;  // corpus file, or a path under the test folder when it starts with '@'
    const char* password;
    bool destinationFolderMissing;
    std::uint32_t code;
};

class NativeEngineFailures : public NativeEngines, public testing::WithParamInterface<FailureCase> {};

TEST_P(NativeEngineFailures, CarryTheirCodeAndNeverThePassword) {
    const FailureCase& c = GetParam();
    QString source = c.source[0] == '@' ? dir_.filePath(QString::fromUtf8(c.source + 1)) : corpus(c.source);
    if (QString::fromUtf8(c.source) == QStringLiteral("@text.mdb")) {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    const QString dest = c.destinationFolderMissing ? dir_.filePath(QStringLiteral("none/Temp.mdb")) : out();
    auto jet = engines_.createJetEngine();
    const auto outcome = jet->CompactDatabase(jetSource(source, QString::fromUtf8(c.password)), jetDest(dest));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->code, c.code) << outcome->description.toStdString();
    if (c.password[0]) {
        EXPECT_FALSE(outcome->description.contains(QString::fromUtf8(c.password)));
    }
    EXPECT_FALSE(outcome->description.contains(QStringLiteral("Provider")));
    EXPECT_FALSE(QFile::exists(dest));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, NativeEngineFailures,
    testing::Values(FailureCase{"wrong", "mdb-reader/password/V2000_with-password.mdb", "Secret-9q", false,
                                engine_code::wrong_password},
                    FailureCase{"missing", "mdb-reader/password/V2000_with-password.mdb", "", false,
                                engine_code::wrong_password},
                    FailureCase{"no_file", "@absent.mdb", "", false, engine_code::file_not_found},
                    FailureCase{"not_access", "@text.mdb", "", false, engine_code::unrecognized_format},
                    FailureCase{"unwritable", "mdb-reader/V2000/empty.mdb", "", true, engine_code::access_denied}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(NativeEngines, AnUnknownProviderOrANewPasswordIsRefused) {
    auto jet = engines_.createJetEngine();
    auto outcome = jet->CompactDatabase(QStringLiteral("Provider=SQLOLEDB;Data Source=") + corpus("mdb-reader/V2000/empty.mdb"),
                                        jetDest(out()));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->code, engine_code::invalid_argument);
    auto dao = engines_.createDaoEngine();
    outcome = dao->CompactDatabase(corpus("mdb-reader/V2000/empty.mdb"), out(), QStringLiteral(";pwd=new"));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->code, engine_code::invalid_argument);
    EXPECT_FALSE(QFile::exists(out()));
}

TEST_F(NativeEngines, AStopRequestReachesOnlyCompactionsUnderWay) {
    engines_.requestStop();  // nothing runs: the next compaction is not affected
    auto jet = engines_.createJetEngine();
    const auto outcome = jet->CompactDatabase(jetSource(corpus("mdb-reader/V2000/empty.mdb"), QString()), jetDest(out()));
    EXPECT_FALSE(outcome.has_value());
}

}  // namespace
