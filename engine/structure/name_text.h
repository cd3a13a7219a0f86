#pragma once
// Names of columns and indexes in table definitions: Jet3 a 1-byte length and 8-bit text in the file's
// code page, Jet4 and later a 2-byte length in bytes and UTF-16LE. Names are UTF-8 in memory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bytes.h"
#include "engine/format.h"

namespace ordovane::engine {

// Decodes the name at `pos` and moves `pos` past it; nullopt when it does not fit `b`.
std::optional<std::string> decode_name(const Format& format, std::uint16_t code_page, Bytes b, std::size_t& pos);

// Appends `name` with its length. REQUIRES: !format.jet3() (names are written in UTF-16LE only).
void append_name(const Format& format, std::string_view name, std::vector<std::uint8_t>& out);

}  // namespace ordovane::engine
