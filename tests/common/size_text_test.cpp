#include "common/size_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using ordovane::common::FormatFileSize;

struct SizeCase {
    std::int64_t bytes;
    const char* text;
};

constexpr std::int64_t KB = 1024;
constexpr std::int64_t MB = KB * KB;
constexpr std::int64_t GB = MB * KB;

class SizeTextWithCommaAndDot : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeTextWithCommaAndDot, RendersCount) {
    EXPECT_EQ(FormatFileSize(GetParam().bytes, ",", "."), GetParam().text) << GetParam().bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, SizeTextWithCommaAndDot,
    testing::Values(
        // one or less: nothing to show
        SizeCase{-5, ""}, SizeCase{0, ""}, SizeCase{1, ""},
        // bytes
        SizeCase{2, "2 Bytes"}, SizeCase{999, "999 Bytes"}, SizeCase{1000, "1,000 Bytes"},
        SizeCase{1023, "1,023 Bytes"},
        // KB from exactly 1024, rounded rather than truncated
        SizeCase{KB, "1 KB"}, SizeCase{1535, "1 KB"}, SizeCase{1536, "2 KB"}, SizeCase{1000 * KB, "1,000 KB"},
        SizeCase{MB - 1, "1,024 KB"},
        // MB from exactly 1024^2: the decimal character always shown, trailing zeros dropped
        SizeCase{MB, "1. MB"}, SizeCase{MB + MB / 2, "1.5 MB"}, SizeCase{MB + MB / 4, "1.25 MB"},
        SizeCase{MB + MB / 10, "1.1 MB"}, SizeCase{2 * MB - 1, "2. MB"}, SizeCase{1000 * MB, "1,000. MB"},
        SizeCase{GB - 1, "1,024. MB"},
        // GB from exactly 1024^3
        SizeCase{GB, "1. GB"}, SizeCase{2 * GB - 1, "2. GB"}, SizeCase{GB + GB / 2, "1.5 GB"},
        SizeCase{1536 * GB, "1,536. GB"}));

TEST(SizeText, UsesTheGivenGroupingAndDecimalCharacters) {
    EXPECT_EQ(FormatFileSize(1023, ".", ","), "1.023 Bytes");
    EXPECT_EQ(FormatFileSize(MB + MB / 2, ".", ","), "1,5 MB");
    EXPECT_EQ(FormatFileSize(1000 * MB + MB / 4, "\u00a0", ","), "1\u00a0000,25 MB");
    EXPECT_EQ(FormatFileSize(1005 * MB + MB / 2, "", "."), "1005.5 MB");
    EXPECT_EQ(FormatFileSize(GB, "'", "."), "1. GB");
}

}  // namespace
