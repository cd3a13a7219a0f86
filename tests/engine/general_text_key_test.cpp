// Legacy General text keys of characters keyed by position (hyphen, apostrophe, soft hyphen, controls) and of
// the in-line punctuation and Latin-1 signs: the layout around the text's codes, case by case, and the order
// it gives. The first two keys are ones stored in the corpus (TextKeyCorpus compares all of them); the rest
// follow the same layout where the corpus has no example.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/structure/text_key.h"
#include "engine/value_format.h"

namespace ordovane::engine {
namespace {

std::string key_hex(std::string_view text, bool ascending = true) {
    auto key = general_text_key(text, ascending);
    EXPECT_TRUE(key.ok()) << text;
    return key ? to_hex(*key) : std::string();
}

struct Case {
    const char* what;
    std::string text;
    bool ascending;
    std::string key;
};

std::string repeated(std::string_view bytes, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += bytes;
    return out;
}

TEST(GeneralTextKey, PositionedCharactersFollowTheTextWithTheirPlaceAndCode) {
    const Case cases[] = {
        {"U+0003 first, as MSysAccessStorage's DirData", "\x03" "DirData", true, "7f4f59694f4a6d4a01010101800706" "0500"},
        {"hyphen after four letters, as the churned Scratch tables", "name-100092", true,
         "7f624a605138363636483a01010101801706" "8200"},
        {"hyphen first", "-a", true, "7f4a01010101800706" "8200"},
        {"hyphen last", "a-", true, "7f4a01010101800b06" "8200"},
        {"two hyphens side by side share a place", "a--b", true, "7f4a4c01010101800b0682800b06" "8200"},
        {"two hyphens apart", "a-b-c", true, "7f4a4c4d01010101800b0682800f06" "8200"},
        {"apostrophe and hyphen in turn", "O'Neil-Smith", true,
         "7f646251595e" "6b60596d57" "01010101" "800b0680" "801b0682" "00"},
        {"only positioned characters", "--", true, "7f010101018007068280070682" "00"},
        {"soft hyphen", "co\xC2\xADop", true, "7f4d64646601010101800f06" "8300"},
        {"a hyphen beyond the 255 keyed characters is not keyed", std::string(255, 'a') + "-",
         true, "7f" + repeated("4a", 255) + "0100"},
        {"descending: all but the flag inverted, then 00", "a-b", false, "80b5b3fefefefe7ff4f97dff" "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(text_key_supported(c.text));
        EXPECT_EQ(key_hex(c.text, c.ascending), c.key);
    }
}

TEST(GeneralTextKey, ThePlaceCountsOnlyInLineCharactersUpToTheLastKeyed) {
    // 254 letters and a hyphen: its place is 7 + 4 x 254 = 0x3FF, the largest a key can hold.
    const std::string text = std::string(254, 'b') + "-";
    const auto key = *general_text_key(text, true);
    const std::vector<std::uint8_t> tail(key.end() - 9, key.end());
    EXPECT_EQ(to_hex(tail), "01010101" "83ff06" "8200");
    // Control characters keyed by position do not move the place of what follows them.
    EXPECT_EQ(key_hex("a\x01\x1F-"), "7f4a01010101800b0603800b061c800b068200");
}

TEST(GeneralTextKey, PunctuationAndLatin1SignsAreKeyedInLine) {
    const Case cases[] = {
        {"tilde, as Access's ~sq_ and ~TMP names", "~tmp", true, "7f2b0f6d606601" "00"},
        {"ASCII punctuation", "!\"#$%&()*+,/:;<=>?@[\\]", true,
         "7f" "090a0c0e1012141618" "2c1a1e2022" "2e3032242627292a" "0100"},
        {"the 2B-led punctuation", "^_`{|}", true, "7f2b022b032b072b092b0b2b0d01" "00"},
        {"tab, line feed, vertical tab, form feed, carriage return", "\t\n\v\f\r", true,
         "7f0803080408050806080701" "00"},
        {"no-break space, pound, copyright, one half", "\xC2\xA0\xC2\xA3\xC2\xA9\xC2\xBD", true,
         "7f080234a734ab371601" "00"},
        {"sharp s and ae as two letters, either case", "Stra\xC3\x9F" "e \xC3\x86\xC3\xA6", true,
         "7f6b6d694a6b6b51074a514a5101" "00"},
        {"superscript two as the digit", "x\xC2\xB2", true, "7f753a01" "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(text_key_supported(c.text));
        EXPECT_EQ(key_hex(c.text, c.ascending), c.key);
    }
}

TEST(GeneralTextKey, PositionedCharactersBreakTiesAfterTheLetters) {
    // Access's word order: a hyphen or apostrophe counts only between texts whose other characters are
    // equal, the earlier it stands the earlier the text sorts, and at one place the apostrophe comes first.
    // Descending keys sort the other way round.
    const char* sorted[] = {"coop", "'coop", "co'op", "co-op", "coop-", "coopa", "coop-a", "coopb"};
    std::vector<std::vector<std::uint8_t>> up, down;
    for (const char* t : sorted) {
        up.push_back(*general_text_key(std::string_view(t), true));
        down.push_back(*general_text_key(std::string_view(t), false));
    }
    for (std::size_t i = 1; i < up.size(); ++i) {
        EXPECT_LT(up[i - 1], up[i]) << sorted[i];
        EXPECT_GT(down[i - 1], down[i]) << sorted[i];
    }
    EXPECT_EQ(*general_text_key(std::nullopt, false), std::vector<std::uint8_t>{0xFF});
}

}  // namespace
}  // namespace ordovane::engine
