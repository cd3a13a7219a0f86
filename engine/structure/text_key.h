#pragma once
// Index keys of text columns in Access's "General" sort order as Jet4 and ACE12 files store it: a flag byte
// (0x7F ascending), one code byte per character, 0x01 ending the text and 0x00 ending the extra bytes. The
// order ignores case, so upper- and lower-case letters share a code.
//
// Only characters whose key has nothing in the extra bytes are encoded: the letters A-Z and a-z, the
// digits 0-9, space and full stop (one code byte each) and underscore (two). Their codes were read off
// index pages Access wrote, and
// tests/engine/text_key_corpus_test.cpp compares them with every such key in the corpus. Anything else
// (punctuation Access ignores or keys with extra bytes, accented letters, control characters) needs Access's
// full collation tables and is refused, so nothing is ever written with a key Access would order differently.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/error.h"

namespace ordovane::engine {

// The key of a text value (UTF-8); nullopt text is a null (a lone 0x00, or 0xFF descending).
Result<std::vector<std::uint8_t>> general_text_key(std::optional<std::string_view> text, bool ascending);

// Whether general_text_key accepts this text.
bool text_key_supported(std::string_view text);

}  // namespace ordovane::engine
