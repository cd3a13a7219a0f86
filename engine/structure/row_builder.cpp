/*
 * Assembles a Jet4/ACE row front to back in one buffer, noting where each variable column starts
 * as it is appended, because the offset table comes after the data it describes.
 */
#include "engine/structure/row_builder.h"

#include <cassert>

namespace ordovane::engine {

namespace {

void append16(std::vector<std::uint8_t>& b, std::size_t v) {
    assert(v <= 0xFFFF);
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

std::vector<std::uint8_t> build_row(const Format& format, std::uint16_t column_count, Bytes fixed,
                                    const std::vector<std::vector<std::uint8_t>>& variable, Bytes null_mask) {
    assert(!format.jet3());
    (void)format;
    std::vector<std::uint8_t> row;
    append16(row, column_count);
    row.insert(row.end(), fixed.begin(), fixed.end());
    std::vector<std::size_t> offsets;
    for (const auto& part : variable) {
        offsets.push_back(row.size());
        row.insert(row.end(), part.begin(), part.end());
    }
    if (!variable.empty()) {
        offsets.push_back(row.size());
        // The end offset goes first. With 4 fixed bytes and parts of 3 and 2 bytes, the starts are
        // 6 and 9 and the end is 11, so 11, 9, 6 and then the count 2 are stored.
        for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) append16(row, *it);
        append16(row, variable.size());
    }
    row.insert(row.end(), null_mask.begin(), null_mask.end());
    return row;
}

}  // namespace ordovane::engine
