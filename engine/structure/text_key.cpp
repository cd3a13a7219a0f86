#include "engine/structure/text_key.h"

#include <array>

namespace ordovane::engine {
namespace {

constexpr std::size_t kMaxKeyedCharacters = 255;

// Code of each letter a..z in the General order (upper case maps to the same code).
constexpr std::array<std::uint8_t, 26> kLetterCodes = {
    0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59, 0x5B, 0x5C, 0x5E, 0x60,
    0x62, 0x64, 0x66, 0x68, 0x69, 0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78,
};

// The digits step by two from 0x36 ('0') to 0x48 ('9').
constexpr std::uint8_t kDigitZero = 0x36;
constexpr std::uint8_t kSpace = 0x07;
constexpr std::uint8_t kFullStop = 0x1C;
// The underscore takes two code bytes in the text, none among the extra bytes (MSysComplexType_ names).
constexpr std::uint8_t kUnderscore[] = {0x2B, 0x03};

struct Code {
    std::uint8_t bytes[2] = {};
    std::size_t size = 0;
};

// The code bytes of c, or nullopt when c has none without extra bytes (or none confirmed on Access's pages).
std::optional<Code> char_code(char c) {
    auto one = [](std::uint8_t b) { return Code{{b, 0}, 1}; };
    if (c >= 'a' && c <= 'z') return one(kLetterCodes[static_cast<std::size_t>(c - 'a')]);
    if (c >= 'A' && c <= 'Z') return one(kLetterCodes[static_cast<std::size_t>(c - 'A')]);
    if (c >= '0' && c <= '9') return one(static_cast<std::uint8_t>(kDigitZero + 2 * (c - '0')));
    if (c == ' ') return one(kSpace);
    if (c == '.') return one(kFullStop);
    if (c == '_') return Code{{kUnderscore[0], kUnderscore[1]}, 2};
    return std::nullopt;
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

bool text_key_supported(std::string_view text) {
    for (char c : text)
        if (!char_code(c)) return false;
    return true;
}

Result<std::vector<std::uint8_t>> general_text_key(std::optional<std::string_view> text, bool ascending) {
    std::vector<std::uint8_t> key;
    if (!text) {
        key.push_back(ascending ? 0x00 : 0xFF);
        return key;
    }
    if (!text_key_supported(*text))
        return make_error(Errc::unsupported,
                          "index keys of text are limited to letters, digits, space, full stop and underscore: \"" +
                              std::string(*text) + "\"");
    key.push_back(0x7F);
    // Access keys only the first 255 characters of a text (the longest a Text column holds), so that
    // memo values sharing those characters share a key. Every supported character is one byte here.
    for (char c : text->substr(0, kMaxKeyedCharacters)) {
        const Code code = *char_code(c);
        key.insert(key.end(), code.bytes, code.bytes + code.size);
    }
    key.push_back(0x01);
    key.push_back(0x00);
    if (!ascending)
        for (std::size_t i = 1; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(~key[i]);
    if (!ascending) key[0] = 0x80;
    return key;
}

}  // namespace ordovane::engine
