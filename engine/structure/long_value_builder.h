#pragma once
// Builds long values (the format is described in long_value.h): the field a row holds, and the rows of a
// value stored outside its row. Placing those rows on long-value pages is the caller's part.

#include <cstdint>
#include <vector>

#include "engine/bytes.h"
#include "engine/format.h"
#include "engine/structure/long_value.h"

namespace ordovane::engine {

// The most bytes a new value keeps inside its row.
inline constexpr std::size_t kLongValueInlineMax = 64;

// The storage for a new value of `size` bytes: inline when it is at most kLongValueInlineMax and fits the
// `row_room` left in its row, one row when it fits a long-value row, else a chain.
LongValueStorage choose_long_value_storage(const Layout& layout, std::size_t size, std::size_t row_room);

// The bytes of value data one chain row carries.
std::size_t long_value_chain_data(const Layout& layout);

// The field of a value stored inline. REQUIRES: data.size() < 2^30.
std::vector<std::uint8_t> inline_long_value_field(Bytes data);
// The field of a value of `length` bytes stored in one row or in a chain starting at `first`.
// REQUIRES: storage is not inline_data, length < 2^30.
std::vector<std::uint8_t> long_value_field(LongValueStorage storage, std::uint32_t length, RowPointer first);
// Points a field read from a row at a new first row.
void set_long_value_first(MutableBytes field, RowPointer first);

// A chain row: the next row (none: {0, 0}), then the data.
std::vector<std::uint8_t> long_value_chain_row(RowPointer next, Bytes data);
// Points an existing chain row at a new next row.
void set_long_value_chain_next(MutableBytes chain_row, RowPointer next);

}  // namespace ordovane::engine
