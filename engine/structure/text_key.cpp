#include "engine/structure/text_key.h"

#include <algorithm>
#include <array>

namespace ordovane::engine {
namespace {

constexpr std::size_t kMaxKeyedCharacters = 255;

// How a character enters a legacy General key (text_key.h).
enum class Keyed : std::uint8_t { refused, in_line, by_position };

struct CharKey {
    Keyed how = Keyed::refused;
    std::uint8_t size = 0;      // code bytes in line (1 to 4); by position always 1
    std::uint8_t bytes[4] = {};
};
using CharKeys = std::array<CharKey, 256>;

// Code of each letter a..z (upper case maps to the same code).
constexpr std::uint8_t kLetterCodes[26] = {
    0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59, 0x5B, 0x5C, 0x5E, 0x60,
    0x62, 0x64, 0x66, 0x68, 0x69, 0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78,
};

// In-line codes of the characters other than letters, digits and controls: one byte, or a 0x2B, 0x33, 0x34
// or 0x37 lead byte and a second one.
struct Listed {
    std::uint8_t c;
    std::uint8_t b0, b1;  // b1 0: one byte
};
constexpr Listed kInLine[] = {
    {' ', 0x07, 0},     {'!', 0x09, 0},     {'"', 0x0A, 0},     {'#', 0x0C, 0},     {'$', 0x0E, 0},
    {'%', 0x10, 0},     {'&', 0x12, 0},     {'(', 0x14, 0},     {')', 0x16, 0},     {'*', 0x18, 0},
    {'+', 0x2C, 0},     {',', 0x1A, 0},     {'.', 0x1C, 0},     {'/', 0x1E, 0},     {':', 0x20, 0},
    {';', 0x22, 0},     {'<', 0x2E, 0},     {'=', 0x30, 0},     {'>', 0x32, 0},     {'?', 0x24, 0},
    {'@', 0x26, 0},     {'[', 0x27, 0},     {'\\', 0x29, 0},    {']', 0x2A, 0},     {'^', 0x2B, 0x02},
    {'_', 0x2B, 0x03},  {'`', 0x2B, 0x07},  {'{', 0x2B, 0x09},  {'|', 0x2B, 0x0B},  {'}', 0x2B, 0x0D},
    {'~', 0x2B, 0x0F},  {0xA0, 0x08, 0x02}, {0xA1, 0x2B, 0x10}, {0xA2, 0x34, 0xA6}, {0xA3, 0x34, 0xA7},
    {0xA4, 0x34, 0xA8}, {0xA5, 0x34, 0xA9}, {0xA6, 0x2B, 0x11}, {0xA7, 0x34, 0xAA}, {0xA8, 0x2B, 0x12},
    {0xA9, 0x34, 0xAB}, {0xAB, 0x33, 0x05}, {0xAC, 0x34, 0xAC}, {0xAE, 0x34, 0xAD}, {0xAF, 0x2B, 0x13},
    {0xB0, 0x34, 0xAE}, {0xB1, 0x33, 0x04}, {0xB2, 0x3A, 0},    {0xB3, 0x3C, 0},    {0xB4, 0x2B, 0x14},
    {0xB5, 0x34, 0xAF}, {0xB6, 0x34, 0xB0}, {0xB7, 0x34, 0xB1}, {0xB8, 0x2B, 0x15}, {0xB9, 0x38, 0},
    {0xBB, 0x33, 0x07}, {0xBC, 0x37, 0x12}, {0xBD, 0x37, 0x16}, {0xBE, 0x37, 0x1A}, {0xBF, 0x2B, 0x16},
    {0xC6, 0x4A, 0x51}, {0xE6, 0x4A, 0x51}, {0xD7, 0x33, 0x09}, {0xF7, 0x33, 0x0A}, {0xDE, 0x6D, 0x57},
    {0xFE, 0x6D, 0x57}, {0xDF, 0x6B, 0x6B},
};

constexpr void key_by_position(CharKeys& t, unsigned c, unsigned code) {
    t[c] = CharKey{Keyed::by_position, 1, {static_cast<std::uint8_t>(code), 0, 0, 0}};
}

// The characters both General orders key by position, with the same codes rising with the character
// (NUL is ignored by Access, not keyed, and stays refused here with no key on its pages to show it).
constexpr void key_shared_positioned(CharKeys& t) {
    for (unsigned c = 0x01; c <= 0x08; ++c) key_by_position(t, c, c + 0x02);
    for (unsigned c = 0x0E; c <= 0x1F; ++c) key_by_position(t, c, c - 0x03);
    key_by_position(t, 0x7F, 0x1D);
    key_by_position(t, '\'', 0x80);
    key_by_position(t, '-', 0x82);
}

// Every character U+0000..U+00FF: the table of the legacy General order for those Access keys without
// extra bytes (docs/file-format.md, index keys).
constexpr CharKeys make_char_keys() {
    CharKeys t{};
    auto in_line = [&](unsigned c, std::uint8_t b0, std::uint8_t b1) {
        t[c] = CharKey{Keyed::in_line, static_cast<std::uint8_t>(b1 ? 2 : 1), {b0, b1, 0, 0}};
    };
    for (unsigned i = 0; i < 26; ++i) {
        in_line('a' + i, kLetterCodes[i], 0);
        in_line('A' + i, kLetterCodes[i], 0);
    }
    for (unsigned d = 0; d < 10; ++d) in_line('0' + d, static_cast<std::uint8_t>(0x36 + 2 * d), 0);
    for (const Listed& l : kInLine) in_line(l.c, l.b0, l.b1);
    // Tab, line feed, vertical tab, form feed, carriage return: 08 03 .. 08 07 in line.
    for (unsigned c = 0x09; c <= 0x0D; ++c) in_line(c, 0x08, static_cast<std::uint8_t>(c - 0x06));
    // The other controls, apostrophe and hyphen are keyed by position; here also the C1 controls and the
    // soft hyphen.
    key_shared_positioned(t);
    for (unsigned c = 0x80; c <= 0x9F; ++c) key_by_position(t, c, c - 0x62);
    key_by_position(t, 0xAD, 0x83);
    return t;
}
constexpr CharKeys kCharKeys = make_char_keys();

// The Access 2010 General order: two code bytes a character in line (a lead byte 07, 08, 0A, 0D or 0E
// and a second one), the same characters keyed by position with the same codes.
// Codes of the letters a..z after their 0E lead byte.
constexpr std::uint8_t kLetterCodes2010[26] = {
    0x02, 0x09, 0x0A, 0x1A, 0x21, 0x23, 0x25, 0x2C, 0x32, 0x35, 0x36, 0x48, 0x51,
    0x70, 0x7C, 0x7E, 0x89, 0x8A, 0x91, 0x99, 0x9F, 0xA2, 0xA4, 0xA6, 0xA7, 0xA9,
};
// Codes of the digits 0..9 after their 0D lead byte (1 is 19, not 18).
constexpr std::uint8_t kDigitCodes2010[10] = {0x17, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21};
constexpr Listed kInLine2010[] = {
    {' ', 0x07, 0x02},  {'!', 0x07, 0x1C},  {'"', 0x07, 0x1D},  {'#', 0x07, 0x1F},  {'$', 0x07, 0x21},
    {'%', 0x07, 0x23},  {'&', 0x07, 0x25},  {'(', 0x07, 0x27},  {')', 0x07, 0x2A},  {'*', 0x07, 0x2D},
    {'+', 0x08, 0x03},  {',', 0x07, 0x2F},  {'.', 0x07, 0x33},  {'/', 0x07, 0x35},  {':', 0x07, 0x37},
    {';', 0x07, 0x3A},  {'<', 0x08, 0x0E},  {'=', 0x08, 0x12},  {'>', 0x08, 0x14},  {'?', 0x07, 0x3C},
    {'@', 0x07, 0x3E},  {'[', 0x07, 0x3F},  {'\\', 0x07, 0x41}, {']', 0x07, 0x42},  {'^', 0x07, 0x43},
    {'_', 0x07, 0x44},  {'`', 0x07, 0x48},  {'{', 0x07, 0x4A},  {'|', 0x07, 0x4C},  {'}', 0x07, 0x4E},
    {'~', 0x07, 0x50},  {0xA0, 0x07, 0x04}, {0xA1, 0x07, 0x51}, {0xA2, 0x07, 0x97}, {0xA3, 0x07, 0x98},
    {0xA4, 0x07, 0x99}, {0xA5, 0x07, 0x9A}, {0xA6, 0x07, 0x52}, {0xA7, 0x0A, 0x06}, {0xA8, 0x07, 0x53},
    {0xA9, 0x0A, 0x07}, {0xAB, 0x08, 0x18}, {0xAC, 0x0A, 0x08}, {0xAE, 0x0A, 0x09}, {0xAF, 0x07, 0x54},
    {0xB0, 0x0A, 0x0A}, {0xB1, 0x08, 0x17}, {0xB2, 0x0D, 0x1A}, {0xB3, 0x0D, 0x1B}, {0xB4, 0x07, 0x55},
    {0xB5, 0x0A, 0x0B}, {0xB6, 0x0A, 0x0C}, {0xB7, 0x0A, 0x0D}, {0xB8, 0x07, 0x56}, {0xB9, 0x0D, 0x19},
    {0xBB, 0x08, 0x1A}, {0xBF, 0x07, 0x57}, {0xD7, 0x08, 0x1C}, {0xF7, 0x08, 0x1D},
};

// Every character U+0000..U+00FF in the 2010 order. Refused beyond the legacy order's refusals: the C1
// controls and the fractions (keyed with extra bytes in this order), and U with diaeresis (the public
// table keys it as "ue", unlike the legacy order, and no key on Access's pages shows it).
constexpr CharKeys make_char_keys_2010() {
    CharKeys t{};
    auto in_line = [&](unsigned c, std::uint8_t b0, std::uint8_t b1) {
        t[c] = CharKey{Keyed::in_line, 2, {b0, b1, 0, 0}};
    };
    auto letters = [&](unsigned c, char first, char second) {  // keyed as two letters
        t[c] = CharKey{Keyed::in_line, 4, {0x0E, kLetterCodes2010[first - 'a'], 0x0E, kLetterCodes2010[second - 'a']}};
    };
    for (unsigned i = 0; i < 26; ++i) {
        in_line('a' + i, 0x0E, kLetterCodes2010[i]);
        in_line('A' + i, 0x0E, kLetterCodes2010[i]);
    }
    for (unsigned d = 0; d < 10; ++d) in_line('0' + d, 0x0D, kDigitCodes2010[d]);
    for (const Listed& l : kInLine2010) in_line(l.c, l.b0, l.b1);
    for (unsigned c = 0x09; c <= 0x0D; ++c) in_line(c, 0x07, static_cast<std::uint8_t>(c - 0x04));
    letters(0xC6, 'a', 'e');
    letters(0xE6, 'a', 'e');
    letters(0xDE, 't', 'h');
    letters(0xFE, 't', 'h');
    letters(0xDF, 's', 's');
    key_shared_positioned(t);
    return t;
}
constexpr CharKeys kCharKeys2010 = make_char_keys_2010();

// Calls visit(key) for each of the first kMaxKeyedCharacters characters of text (UTF-8); false at the first
// one without a known key (or beyond U+00FF, or a broken sequence). Characters after those Access keys
// are not looked at.
template <typename Visit>
bool general_chars(const CharKeys& keys, std::string_view text, Visit&& visit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size() && characters < kMaxKeyedCharacters; ++characters) {
        const auto lead = static_cast<unsigned char>(text[i]);
        unsigned c = lead;
        if (lead >= 0x80) {
            // Only U+0080..U+00FF have codes here: two bytes, C2 or C3 and a continuation byte.
            if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= text.size()) return false;
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if ((next & 0xC0) != 0x80) return false;
            c = ((lead & 0x1Fu) << 6) | (next & 0x3Fu);
            i += 2;
        } else {
            i += 1;
        }
        const CharKey& k = keys[c];
        if (k.how == Keyed::refused) return false;
        visit(k);
    }
    return true;
}

// Access 97 ("General", Jet 3). Codes of the letters a..z, upper case alike; the gaps (0x63, 0x65, 0x6E,
// 0x71, 0x79) hold no character seen in the corpus.
constexpr std::array<std::uint8_t, 26> kJet3LetterCodes = {
    0x60, 0x61, 0x62, 0x64, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6F,
    0x70, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E,
};
constexpr std::uint8_t kJet3DigitZero = 0x56;    // the digits follow one another up to 0x5F
constexpr std::uint8_t kJet3OWithStroke = 0x81;  // U+00F8, UTF-8 C3 B8: a code of its own, no extra bytes
// Keys longer than the longest text seen keyed on Access's Jet 3 pages are refused: whether Access cuts
// long Jet 3 keys, and where, is not known.
constexpr std::size_t kJet3MaxKeyedCharacters = 38;

// The code of an ASCII character in Access 97's order, 0 for none confirmed without extra bytes.
constexpr std::uint8_t jet3_ascii_code(char c) {
    if (c >= 'a' && c <= 'z') return kJet3LetterCodes[static_cast<std::size_t>(c - 'a')];
    if (c >= 'A' && c <= 'Z') return kJet3LetterCodes[static_cast<std::size_t>(c - 'A')];
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(kJet3DigitZero + (c - '0'));
    switch (c) {
    case ' ': return 0x11;
    case '&': return 0x17;
    case '\'': return 0x18;
    case ',': return 0x1D;
    case '-': return 0x1E;
    case '.': return 0x1F;
    case '/': return 0x20;
    default: return 0;
    }
}

// Calls code(byte) for each character of text (UTF-8) with trailing spaces left out; false at the first
// character without a confirmed code, or when the text is empty, only spaces or too long.
template <typename Code>
bool jet3_codes(std::string_view text, Code&& code) {
    std::size_t characters = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;  // UTF-8 continuation bytes aside
    if (characters > kJet3MaxKeyedCharacters) return false;
    const std::size_t end = text.find_last_not_of(' ');
    if (end == std::string_view::npos) return false;
    text = text.substr(0, end + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const std::uint8_t b = jet3_ascii_code(text[i])) {
            code(b);
        } else if (text.substr(i, 2) == "\xC3\xB8") {
            code(kJet3OWithStroke);
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool jet3_text_key_supported(std::string_view text) {
    return jet3_codes(text, [](std::uint8_t) {});
}

Result<std::vector<std::uint8_t>> jet3_text_key(std::optional<std::string_view> text, bool ascending) {
    if (!ascending)
        return make_error(Errc::unsupported, "descending index keys of text in Jet 3 files are not built");
    std::vector<std::uint8_t> key;
    if (!text) {
        key.push_back(0x00);
        return key;
    }
    key.push_back(0x7F);
    if (!jet3_codes(*text, [&](std::uint8_t b) { key.push_back(b); }))
        return make_error(Errc::unsupported, "Jet 3 index keys of text are limited to 1 to 38 letters, digits, spaces, "
                                             "o with stroke and & ' , - . /: \"" + std::string(*text) + "\"");
    key.push_back(0x00);
    return key;
}

namespace {

// A key in the layout both General orders share (text_key.h), from the order's table of codes.
Result<std::vector<std::uint8_t>> general_key(const CharKeys& keys, std::optional<std::string_view> text,
                                              bool ascending) {
    std::vector<std::uint8_t> key;
    if (!text) {
        key.push_back(ascending ? 0x00 : 0xFF);
        return key;
    }
    // Four code bytes a character at most, or four after the text for each one keyed by position.
    key.reserve(std::min(text->size(), kMaxKeyedCharacters) * 4 + 8);
    key.push_back(0x7F);
    bool positioned = false;
    const bool known = general_chars(keys, *text, [&](const CharKey& k) {
        if (k.how == Keyed::in_line) key.insert(key.end(), k.bytes, k.bytes + k.size);
        else positioned = true;
    });
    if (!known)
        return make_error(Errc::unsupported, "index keys of text are limited to characters up to U+00FF other than NUL "
                                             "and letters with accents: \"" + std::string(*text) + "\"");
    key.push_back(0x01);
    if (positioned) {
        // Each character keyed by position: where it stood among the in-line characters, then its code.
        key.insert(key.end(), {0x01, 0x01, 0x01});
        unsigned in_line = 0;  // at most 255, so 7 + 4 * in_line stays below 0x8000
        general_chars(keys, *text, [&](const CharKey& k) {
            if (k.how == Keyed::in_line) {
                ++in_line;
                return;
            }
            const unsigned where = 0x8000u | (7u + 4u * in_line);
            key.insert(key.end(), {static_cast<std::uint8_t>(where >> 8), static_cast<std::uint8_t>(where & 0xFF),
                                   0x06, k.bytes[0]});
        });
    }
    key.push_back(0x00);
    if (!ascending) {
        // Access inverts everything after the flag, the closing 0x00 included, then closes the key again.
        key[0] = 0x80;
        for (std::size_t i = 1; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(~key[i]);
        key.push_back(0x00);
    }
    return key;
}

}  // namespace

bool text_key_supported(std::string_view text) {
    return general_chars(kCharKeys, text, [](const CharKey&) {});
}

Result<std::vector<std::uint8_t>> general_text_key(std::optional<std::string_view> text, bool ascending) {
    return general_key(kCharKeys, text, ascending);
}

bool text_key_2010_supported(std::string_view text) {
    return general_chars(kCharKeys2010, text, [](const CharKey&) {});
}

Result<std::vector<std::uint8_t>> general_2010_text_key(std::optional<std::string_view> text, bool ascending) {
    return general_key(kCharKeys2010, text, ascending);
}

}  // namespace ordovane::engine
