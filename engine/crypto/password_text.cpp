#include "engine/crypto/password_text.h"

#include <cstdint>

namespace ordovane::engine::crypto {

namespace {

// Decodes one UTF-8 sequence at `i`, advancing it; nothing for a malformed, overlong or surrogate sequence.
bool next_code_point(std::string_view s, std::size_t& i, std::uint32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t extra = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        ++i;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
        const std::uint8_t c = byte(i + k);
        if ((c & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
    return true;
}

}  // namespace

Result<SecretBytes> password_utf16le(std::string_view utf8) {
    SecretBytes grown(utf8.size() * 4);  // at most two units of two bytes per input byte
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::uint32_t cp = 0;
        if (!next_code_point(utf8, i, cp)) {
            return make_error(Errc::wrong_password, "the password is not valid UTF-8 text");
        }
        const auto put = [&](std::uint32_t unit) {
            grown[2 * units] = static_cast<std::uint8_t>(unit);
            grown[2 * units + 1] = static_cast<std::uint8_t>(unit >> 8);
            ++units;
        };
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 | (cp >> 10));
            put(0xDC00 | (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    if (units > max_password_units) {
        return make_error(Errc::wrong_password, "the password is longer than Office allows");
    }
    grown.resize(2 * units);
    return grown;
}

}  // namespace ordovane::engine::crypto
