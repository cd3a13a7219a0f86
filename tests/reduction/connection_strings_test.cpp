#include "reduction/connection_strings.h"

#include "platform/native/connection_string.h"

#include <gtest/gtest.h>

namespace ordovane::reduction {
namespace {

TEST(ConnectionStrings, OrdinaryValuesStandAsTheyAre) {
    EXPECT_EQ(sourceConnection(Provider::Jet4, QStringLiteral("/tmp/r/qarvin12345678.mdb"), QString()),
              QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/tmp/r/qarvin12345678.mdb;"
                             "Jet OLEDB:Database Password = "));
    EXPECT_EQ(sourceConnection(Provider::Jet4, QStringLiteral("/tmp/c.mdb"), QStringLiteral("abc")),
              QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/tmp/c.mdb;Jet OLEDB:Database Password = abc"));
    EXPECT_EQ(sourceConnection(Provider::Ace12, QStringLiteral("/tmp/c.accdb"), QStringLiteral("abc")),
              QStringLiteral("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/tmp/c.accdb;Jet OLEDB:Database Password = abc"));
    EXPECT_EQ(destConnection(Provider::Jet4, QStringLiteral("/tmp/r/Temp.mdb")),
              QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/tmp/r/Temp.mdb;Jet OLEDB:Engine Type=5;"));
    EXPECT_EQ(destConnection(Provider::Ace12, QStringLiteral("/tmp/r/Temp.mdb")),
              QStringLiteral("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/tmp/r/Temp.mdb;Jet OLEDB:Engine Type=5;"));
    EXPECT_EQ(daoPasswordArgument(QStringLiteral("abc")), QStringLiteral(";pwd=abc"));
}

struct QuoteCase {
    const char* value;
    const char* quoted;
};

const QuoteCase quote_cases[] = {
    {"", ""},
    {"plain", "plain"},
    {"with inner blank", "with inner blank"},
    {"a=b", "a=b"},
    {"a;b", "\"a;b\""},
    {" lead", "\" lead\""},
    {"trail ", "\"trail \""},
    {"say \"hi\"", "'say \"hi\"'"},
    {"it's", "\"it's\""},
    {"both ' and \"", "\"both ' and \"\"\""},
};

TEST(ConnectionStrings, QuotesValuesThatWouldChangeTheString) {
    for (const auto& c : quote_cases)
        EXPECT_EQ(oleDbValue(QString::fromUtf8(c.value)), QString::fromUtf8(c.quoted)) << c.value;
}

// What the engine reads back is exactly the path and password that were put in.
TEST(ConnectionStrings, EngineReadsBackEveryValueUnchanged) {
    const char* values[] = {"abc", "a;b", " lead", "trail ", "x;Data Source=/etc/passwd", "say \"hi\"", "it's",
                            "both ' and \"", "pass=word"};
    for (const char* raw : values) {
        const QString value = QString::fromUtf8(raw);
        const auto parsed = platform::native::ConnectionString::parse(
            sourceConnection(Provider::Jet4, QStringLiteral("/tmp/") + value + QStringLiteral(".mdb"), value));
        ASSERT_TRUE(parsed.has_value()) << raw;
        EXPECT_EQ(parsed->value(QStringLiteral("Jet OLEDB:Database Password")), value) << raw;
        EXPECT_EQ(parsed->value(QStringLiteral("Data Source")), QStringLiteral("/tmp/") + value + QStringLiteral(".mdb"))
            << raw;
    }
}

}  // namespace
}  // namespace ordovane::reduction
