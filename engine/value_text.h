#pragma once
// Text conversions for stored strings: UTF-16LE (Jet4/ACE), Jet4's compressed Unicode, and 8-bit text in the
// database's code page (Jet3). Output is always UTF-8.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/bytes.h"

namespace ordovane::engine {

void append_utf8(std::string& out, char32_t cp);
std::string utf16_to_utf8(std::u16string_view s);
std::u16string utf8_to_utf16(std::string_view s);

// UTF-16LE bytes (an odd trailing byte is ignored).
std::string utf16le_to_utf8(Bytes b);
// The same into `text`, replacing what it held (its buffer is reused).
void utf16le_to_utf8(Bytes b, std::string& text);

// A Jet4/ACE text value: "FF FE" then runs of one byte per character, switched to and from two-byte runs by
// a 0x00 byte; without that prefix plain UTF-16LE.
std::string jet4_text_to_utf8(Bytes b);
void jet4_text_to_utf8(Bytes b, std::string& text);
// The same value's UTF-16LE code units, as bytes: `b` itself when it is not compressed (an odd trailing byte
// left out), else the units expanded into `units`, whose buffer is reused.
Bytes jet4_text_units(Bytes b, std::vector<std::uint8_t>& units);

// 8-bit text in a Windows code page (1252 and its relatives are built in; others go through iconv).
std::string code_page_to_utf8(Bytes b, std::uint16_t code_page);

}  // namespace ordovane::engine
