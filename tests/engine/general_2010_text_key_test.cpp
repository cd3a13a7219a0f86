// Text keys in Access 2010's General order (ACE14+ files, sort-order version 1): keys Access and the churned
// copies' writer stored in the corpus (TextKeyCorpus compares every one of them), the layout where the corpus
// has no example, the order the codes give, and the characters refused.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/structure/text_key.h"
#include "engine/value_format.h"

namespace ordovane::engine {
namespace {

struct Case {
    const char* what;
    std::string text;
    bool ascending;
    std::string key;
};

TEST(General2010TextKey, KeysAsStoredOnThePages) {
    const Case cases[] = {
        // Access's own keys (MSysObjects and MSysAccessStorage of the V2010 and V2016 files).
        {"upper and lower case share the 0E codes", "MSysDb", true, "7f" "0e510e910ea70e910e1a0e09" "0100"},
        {"digit one is 0D 19, after zero's 0D 17", "Table1", true, "7f" "0e990e020e090e480e21" "0d19" "0100"},
        {"zero", "0", true, "7f0d17" "0100"},
        {"space 07 02 and full stop 07 33", "Office Theme.thmx", true,
         "7f" "0e7c0e230e230e320e0a0e21" "0702" "0e990e2c0e210e510e21" "0733" "0e990e2c0e510ea6" "0100"},
        {"U+0003 by position, as in the legacy order", "\x03" "DirData", true,
         "7f" "0e1a0e320e8a0e1a0e020e990e02" "01" "010101" "800706" "05" "00"},
        // The churned copy's writer: the place counts characters, not their two code bytes (7 + 4 x 4).
        {"hyphen after four letters", "name-102578", true,
         "7f" "0e700e020e510e21" "0d190d170d1a0d1d0d1f0d20" "01" "010101" "801706" "82" "00"},
        // The same layout where the corpus has none.
        {"apostrophe and hyphen in turn", "O'Ne-l", true,
         "7f" "0e7c0e700e210e48" "01" "010101" "800b0680" "80130682" "00"},
        {"punctuation and signs", "(#+_~)\xC2\xA3", true, "7f" "0727" "071f" "0803" "0744" "0750" "072a" "0798" "0100"},
        {"ae, thorn and sharp s as two letters, each one place", "\xC3\x86\xC3\xBE\xC3\x9F-", true,
         "7f" "0e020e21" "0e990e2c" "0e910e91" "01" "010101" "801306" "82" "00"},
        {"descending: all but the flag inverted, then 00", "a-b", false, "80" "f1fdf1f6" "fe" "fefefe" "7ff4f9" "7d" "ff" "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(text_key_2010_supported(c.text));
        auto key = general_2010_text_key(c.text, c.ascending);
        ASSERT_TRUE(key.ok());
        EXPECT_EQ(to_hex(*key), c.key);
    }
    EXPECT_EQ(to_hex(*general_2010_text_key(std::nullopt, true)), "00");
    EXPECT_EQ(to_hex(*general_2010_text_key(std::nullopt, false)), "ff");
}

TEST(General2010TextKey, KeysSortInAccesssOrder) {
    // Case ignored; punctuation before digits before letters; a hyphen only breaks ties, the earlier the
    // lower; a shorter text before its extensions. Descending keys sort the other way round.
    const char* sorted[] = {" a", "_a", "0", "1", "9", "9z", "A", "co-op", "coop-", "coopa", "Table1", "table2", "Tablea"};
    for (std::size_t i = 1; i < std::size(sorted); ++i) {
        SCOPED_TRACE(sorted[i]);
        EXPECT_LT(*general_2010_text_key(std::string_view(sorted[i - 1]), true),
                  *general_2010_text_key(std::string_view(sorted[i]), true));
        EXPECT_GT(*general_2010_text_key(std::string_view(sorted[i - 1]), false),
                  *general_2010_text_key(std::string_view(sorted[i]), false));
    }
    EXPECT_EQ(*general_2010_text_key(std::string_view("MSysDb"), true),
              *general_2010_text_key(std::string_view("msysdb"), true));
}

TEST(General2010TextKey, RefusesWhatNoPageShows) {
    using namespace std::literals;
    const std::string_view refused[] = {
        "caf\xC3\xA9"sv,         // accented letter: extra bytes
        "\xC3\xBC" "ber"sv,      // u with diaeresis
        "a\xC2\x85"sv,           // a C1 control
        "\xC2\xBD"sv,            // one half
        "co\xC2\xAD" "op"sv,     // soft hyphen, which this order leaves out
        "\xC2\xAA"sv,            // feminine ordinal
        "a\0b"sv,                // NUL
        "\xE2\x82\xAC" "5"sv,    // euro sign, beyond U+00FF
        "ab\xC3"sv,              // a broken UTF-8 sequence
    };
    for (const std::string_view t : refused) {
        SCOPED_TRACE(std::string(t));
        EXPECT_FALSE(text_key_2010_supported(t));
        EXPECT_FALSE(general_2010_text_key(t, true).ok());
    }
    // Only the first 255 characters are keyed: what follows them is not looked at.
    EXPECT_TRUE(text_key_2010_supported(std::string(255, 'a') + "\xC3\xA9"));
}

}  // namespace
}  // namespace ordovane::engine
