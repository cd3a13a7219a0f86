#include "reduction/temporary_name.h"

#include "platform/fake/fake_simple_services.h"

#include <gtest/gtest.h>

namespace ordovane::reduction {
namespace {

struct ExtensionCase {
    const char* path;
    const char* extension;
};

const ExtensionCase extension_cases[] = {
    {"/data/Sales.mdb", "mdb"},
    {"/data/x.ACCDB", "ACCDB"},
    {"/data/Q1.2024.accdb", "accdb"},
    {"/srv/x.db/backup", "backup"},  // the folder's dot is not the file's
    {"/data/old.dbf", "dbf"},
};

TEST(TemporaryName, ExtensionComesFromTheFileNameOnly) {
    for (const auto& c : extension_cases)
        EXPECT_EQ(temporaryExtension(QString::fromUtf8(c.path)), QString::fromUtf8(c.extension)) << c.path;
}

TEST(TemporaryName, DigitsRunFromOneToNine) {
    platform::FakeRandomSource random;
    random.draws = {0.0, 0.1111, 0.12, 0.5, 0.8888, 0.89, 0.9999999, 1.0};
    EXPECT_EQ(drawTemporaryBaseName(random), QStringLiteral("qarvin11258999"));
}

}  // namespace
}  // namespace ordovane::reduction
