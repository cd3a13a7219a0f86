#pragma once
// Index keys of fixed-width column values: a flag byte (0x7F ascending, 0x80 descending; a null is the
// flag 0x00 or 0xFF alone), then the value big-endian with its sign bit flipped, every byte inverted when
// descending. Text keys are encoded by write/text_key.h.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/bytes.h"

namespace ordovane::engine {

// Bytes of a column type's value in a key; 0 for types whose keys are not encoded here.
std::size_t key_value_size(std::uint8_t column_type);

// Key bytes an index stores for one fixed-width column value (`field` as stored in the row, little-endian;
// empty = null). nullopt for column types whose keys are not encoded here (text, GUID, Boolean, ...) and for
// a field of another width than its type's.
std::optional<std::vector<std::uint8_t>> index_key_of(std::uint8_t column_type, bool ascending,
                                                      std::optional<Bytes> field);

// Keys that start with a Long column: the value there, or nullopt for a null or a key too short to hold one.
std::optional<std::int32_t> leading_int32_of_key(Bytes key);
// Replaces that value, keeping the key's direction. REQUIRES: leading_int32_of_key(key) has a value.
void set_leading_int32_of_key(MutableBytes key, std::int32_t value);

}  // namespace ordovane::engine
