/*
 * Encodes long values as bytes: the 12-byte field with any inline data, and the chain rows that
 * begin with a next pointer. The functions place nothing themselves; they build or patch buffers,
 * so a field or chain row can be made first and pointed at its target once that row's place is
 * known.
 */
#include "engine/structure/long_value_builder.h"

#include <cassert>

namespace ordovane::engine {

LongValueStorage choose_long_value_storage(const Layout& layout, std::size_t size, std::size_t row_room) {
    if (size <= kLongValueInlineMax && size <= row_room) return LongValueStorage::inline_data;
    // A single row has no next pointer, so its data may fill max_lval_row; a chain row holds 4
    // bytes less.
    if (size <= layout.max_lval_row) return LongValueStorage::single_row;
    return LongValueStorage::chained;
}

std::size_t long_value_chain_data(const Layout& layout) { return layout.max_lval_row - kLongValueChainData; }

std::vector<std::uint8_t> inline_long_value_field(Bytes data) {
    assert(data.size() <= kLongValueLengthMask);
    // The zero fill supplies the row pointer and the last u32, neither of which is set for inline
    // data.
    std::vector<std::uint8_t> field(kLongValueHeaderSize, 0);
    put_le32(field, 0, kLongValueInline | static_cast<std::uint32_t>(data.size()));
    field.insert(field.end(), data.begin(), data.end());
    return field;
}

std::vector<std::uint8_t> long_value_field(LongValueStorage storage, std::uint32_t length, RowPointer first) {
    assert(storage != LongValueStorage::inline_data && length <= kLongValueLengthMask);
    std::vector<std::uint8_t> field(kLongValueHeaderSize, 0);
    put_le32(field, 0, (storage == LongValueStorage::single_row ? kLongValueSingleRow : 0) | length);
    write_rp_le(field, kLongValuePointerOffset, first);
    return field;
}

void set_long_value_first(MutableBytes field, RowPointer first) { write_rp_le(field, kLongValuePointerOffset, first); }

std::vector<std::uint8_t> long_value_chain_row(RowPointer next, Bytes data) {
    std::vector<std::uint8_t> row(kLongValueChainData);
    write_rp_le(row, 0, next);
    row.insert(row.end(), data.begin(), data.end());
    return row;
}

void set_long_value_chain_next(MutableBytes chain_row, RowPointer next) { write_rp_le(chain_row, 0, next); }

}  // namespace ordovane::engine
