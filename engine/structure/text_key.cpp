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

}  // namespace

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
