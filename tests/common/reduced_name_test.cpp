#include "common/reduced_name.h"

#include <gtest/gtest.h>

namespace {

using ordovane::common::ReducedName;

struct NameCase {
    const char* source;
    const char* reduced;
};

class ReducedNameRule : public testing::TestWithParam<NameCase> {};

TEST_P(ReducedNameRule, PutsReducedBeforeTheLastDot) {
    EXPECT_EQ(ReducedName(GetParam().source), GetParam().reduced);
}

INSTANTIATE_TEST_SUITE_P(Names, ReducedNameRule,
                         testing::Values(NameCase{"Sales.mdb", "Sales-reduced.mdb"},
                                         NameCase{"Q1.2024.accdb", "Q1.2024-reduced.accdb"},
                                         NameCase{"ARCHIVE.MDB", "ARCHIVE-reduced.MDB"},
                                         NameCase{"README", "README-reduced"},
                                         NameCase{"ends.", "ends-reduced."},
                                         NameCase{".accdb", "-reduced.accdb"},
                                         NameCase{"with blank.mdb", "with blank-reduced.mdb"},
                                         NameCase{"", "-reduced"}));

}  // namespace
