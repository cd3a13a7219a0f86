#pragma once
// Index keys of text columns in Access's legacy "General" sort order as Jet4 and ACE12 files store it: a
// flag byte (0x7F ascending), the code bytes of the text, 0x01 ending them, then what the order keeps
// beside the text, and 0x00 ending the key. The order ignores case, so upper- and lower-case letters share
// a code. Characters fall into classes by how they are keyed:
//
//   in line         one or two code bytes in the text: letters, digits, space, ASCII punctuation but
//                   hyphen and apostrophe, tab, line feed, vertical tab, form feed and carriage return,
//                   the Latin-1 signs U+00A0-U+00BF (but the ordinal indicators and the soft hyphen),
//                   the multiplication and division signs, ae, thorn and sharp s;
//   by position     nothing in the text, so "co-op" sorts with "coop": hyphen, apostrophe, soft hyphen and
//                   the other control characters. After the 0x01 come 01 01 01 and, for each such
//                   character in turn, 0x8000 | (7 + 4 x the in-line characters before it) as a big-endian
//                   16-bit number, 0x06 and the character's code;
//   extra bytes     a base letter's code in the text plus accent bytes after it (accented letters,
//                   U+00AA, U+00BA) - refused: no key on Access's pages shows their layout;
//   beyond Latin-1  refused: Access's codes for them are not known to us; NUL is refused too.
//
// A descending key is 0x80, the ascending bytes after the flag inverted (0x00 ending them included), and
// another 0x00. A refused text has no key, so nothing is ever written with a key Access would order
// differently. docs/file-format.md (index keys) says which codes rest on Access's own pages and which on
// the public code table only; tests/engine/text_key_corpus_test.cpp compares every corpus key we can build.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/error.h"

namespace ordovane::engine {

// The key of a text value (UTF-8); nullopt text is a null (a lone 0x00, or 0xFF descending).
Result<std::vector<std::uint8_t>> general_text_key(std::optional<std::string_view> text, bool ascending);

// Whether general_text_key accepts this text: each of its first 255 characters (the ones Access keys) has a
// known code in line or by position.
bool text_key_supported(std::string_view text);

// Index keys of text columns in Access 2010's "General" order (ACE14+ files, column sort-order version 1):
// the layout above, with this order's codes. Characters keyed in line take two bytes, a lead byte (07
// punctuation and spaces, 08 the mathematical signs, 0A other signs, 0D digits, 0E letters) and a second
// one; ae, thorn and sharp s take two letters' codes. Hyphen, apostrophe and the controls keyed by position
// in the legacy order are keyed by position here too, with the same codes. Refused beyond the legacy order's
// refusals: the C1 controls, the fractions, U with diaeresis and the soft hyphen (which this order ignores).
Result<std::vector<std::uint8_t>> general_2010_text_key(std::optional<std::string_view> text, bool ascending);

// Whether general_2010_text_key accepts this text.
bool text_key_2010_supported(std::string_view text);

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
