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

// Index keys of text columns in Access 97's "General" order as Jet 3 files store it: 0x7F, one code byte
// per character, then 0x00 when there are no extra bytes. Case is ignored and trailing spaces are not keyed.
// Unlike Jet 4, hyphen, apostrophe and the other punctuation below have codes of their own.
//
// Only what Access's own pages show is encoded (tests/engine/text_key_corpus_test.cpp compares every such
// key in the Jet 3 corpus): ascending keys of texts of 1 to 38 characters, the longest seen, made of the
// letters A-Z and a-z, the digits 0-9, space, & ' , - . / and the letter o with stroke. Accented letters
// (which add extra bytes), other characters, descending keys, empty texts and longer texts are refused.
// A null is a lone 0x00 ascending; descending nulls are refused with the rest of the descending keys.
Result<std::vector<std::uint8_t>> jet3_text_key(std::optional<std::string_view> text, bool ascending);

// Whether jet3_text_key accepts this text (UTF-8) in an ascending key.
bool jet3_text_key_supported(std::string_view text);

}  // namespace ordovane::engine
