// Jet 3 text keys beyond what the corpus pages show: what is refused, and the rules the corpus shows only once
// or twice (trailing spaces, the length bound). tests/engine/text_key_corpus_test.cpp holds the codes to
// Access's own keys.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/structure/text_key.h"

namespace ordovane::engine {
namespace {

std::vector<std::uint8_t> key_of(std::string_view text) {
    auto key = jet3_text_key(text, true);
    EXPECT_TRUE(key) << text;
    return key ? *key : std::vector<std::uint8_t>{};
}

TEST(Jet3TextKey, KeysAsAccessWroteThem) {
    struct Case {
        std::optional<std::string_view> text;
        std::vector<std::uint8_t> key;
    };
    const Case cases[] = {
        {std::nullopt, {0x00}},
        {"ALFKI", {0x7F, 0x60, 0x6D, 0x67, 0x6C, 0x6A, 0x00}},
        {"B-1180", {0x7F, 0x61, 0x1E, 0x57, 0x57, 0x5E, 0x56, 0x00}},
        {"Bon app'", {0x7F, 0x61, 0x72, 0x70, 0x11, 0x60, 0x73, 0x73, 0x18, 0x00}},
        {"K\xC3\xB8" "b", {0x7F, 0x6C, 0x81, 0x61, 0x00}},
        {"Frankfurt a.M. ", {0x7F, 0x67, 0x75, 0x60, 0x70, 0x6C, 0x67, 0x78, 0x75, 0x77, 0x11, 0x60, 0x1F, 0x6F, 0x1F,
                             0x00}},
    };
    for (const Case& c : cases) {
        auto key = jet3_text_key(c.text, true);
        ASSERT_TRUE(key) << c.text.value_or("(null)");
        EXPECT_EQ(*key, c.key) << c.text.value_or("(null)");
    }
}

TEST(Jet3TextKey, CaseAndTrailingSpacesAreNotKeyedInnerSpacesAre) {
    EXPECT_EQ(key_of("Walla Walla"), key_of("WALLA walla"));
    EXPECT_EQ(key_of("Bern"), key_of("Bern   "));
    EXPECT_NE(key_of("Wolski  Zajazd"), key_of("Wolski Zajazd"));
    EXPECT_NE(key_of(" Bern"), key_of("Bern"));
}

TEST(Jet3TextKey, LengthIsBoundedByTheLongestTextSeenKeyed) {
    EXPECT_TRUE(jet3_text_key_supported(std::string(38, 'a')));
    EXPECT_FALSE(jet3_text_key_supported(std::string(39, 'a')));
    // Trailing spaces count: where Access would cut a longer text is not known.
    EXPECT_FALSE(jet3_text_key_supported(std::string(37, 'a') + "  "));
    // A two-byte character counts once.
    std::string with_stroke(36, 'a');
    with_stroke += "\xC3\xB8";
    EXPECT_TRUE(jet3_text_key_supported(with_stroke + "a"));
    EXPECT_FALSE(jet3_text_key_supported(with_stroke + "aa"));
}

TEST(Jet3TextKey, RefusesWhatAccessPagesDoNotShow) {
    const std::string_view refused[] = {
        "",                  // empty: no key seen
        "   ",               // nothing but spaces
        "Gen\xC3\xA8ve",     // accented letters add extra bytes
        "Nu\xC3\x9F",        // sharp s: seen once, beside accented letters
        "\xC3\x98",          // O with stroke, upper case: not seen
        "MSys_Name",         // underscore: not seen in Jet 3 keys
        "a\tb",              // control characters
        "a:b",               // punctuation not seen
        "\xE2\x82\xAC",      // a three-byte character
        "K\xC3",             // a cut UTF-8 sequence
        std::string_view("a\0b", 3),
    };
    for (std::string_view text : refused) {
        EXPECT_FALSE(jet3_text_key_supported(text)) << text;
        auto key = jet3_text_key(text, true);
        ASSERT_FALSE(key) << text;
        EXPECT_EQ(key.error().code, Errc::unsupported) << text;
    }
    // Descending keys are not seen in the corpus: refused, nulls too.
    for (std::optional<std::string_view> text : {std::optional<std::string_view>("ALFKI"),
                                                 std::optional<std::string_view>()}) {
        auto key = jet3_text_key(text, false);
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error().code, Errc::unsupported);
    }
}

}  // namespace
}  // namespace ordovane::engine
