/*
 * Converts length-prefixed names between table-definition bytes and UTF-8; on reading, the
 * layout's length size also decides between code-page text and UTF-16LE.
 */
#include "engine/structure/name_text.h"

#include <cassert>

#include "engine/value_text.h"

namespace ordovane::engine {

std::optional<std::string> decode_name(const Format& format, std::uint16_t code_page, Bytes b, std::size_t& pos) {
    const std::size_t len_size = format.layout->name_length_size;
    if (!fits(b, pos, len_size)) return std::nullopt;
    const std::size_t len = len_size == 1 ? b[pos] : le16(b, pos);
    if (!fits(b, pos + len_size, len)) return std::nullopt;
    const Bytes text = b.subspan(pos + len_size, len);
    // Both bounds checks come first, so a name that does not fit leaves pos where it was.
    pos += len_size + len;
    return len_size == 1 ? code_page_to_utf8(text, code_page) : utf16le_to_utf8(text);
}

void append_name(const Format& format, std::string_view name, std::vector<std::uint8_t>& out) {
    assert(!format.jet3());
    (void)format;
    const std::u16string wide = utf8_to_utf16(name);
    // The length counts bytes, not characters: a two-letter name stores 4, and a surrogate pair
    // takes 4 by itself.
    const std::size_t bytes = 2 * wide.size();
    out.push_back(static_cast<std::uint8_t>(bytes));
    out.push_back(static_cast<std::uint8_t>(bytes >> 8));
    for (char16_t c : wide) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

}  // namespace ordovane::engine
