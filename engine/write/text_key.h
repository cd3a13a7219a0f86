#pragma once
// Index keys of text columns in Access's "General" sort order as Jet4 and ACE12 files store it: a flag byte
// (0x7F ascending), one code byte per character, 0x01 ending the text and 0x00 ending the extra bytes. The
// order ignores case, so upper- and lower-case letters share a code.
//
// Only the letters A-Z and a-z are encoded here; the codes were read off index pages Access wrote. Other
// characters need Access's full collation tables and are refused, so nothing is ever written with a key
// Access would order differently.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/error.h"

namespace ordovane::engine::write {

// The key of a text value (UTF-8); nullopt text is a null (a lone 0x00, or 0xFF descending).
Result<std::vector<std::uint8_t>> general_text_key(std::optional<std::string_view> text, bool ascending);

// Whether general_text_key accepts this text.
bool text_key_supported(std::string_view text);

}  // namespace ordovane::engine::write
