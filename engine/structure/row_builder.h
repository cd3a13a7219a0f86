#pragma once
// Builds rows (the layout is described in row.h) from their parts.

#include <cstdint>
#include <vector>

#include "engine/bytes.h"
#include "engine/format.h"

namespace ordovane::engine {

// A Jet4/ACE row: the column count, the fixed area, the variable columns' bytes in variable-index order,
// their offsets (last column first, then the end, omitted with the count when there are no variable
// columns), the variable-column count and the null mask. REQUIRES: !format.jet3(); every offset < 64 KiB.
std::vector<std::uint8_t> build_row(const Format& format, std::uint16_t column_count, Bytes fixed,
                                    const std::vector<std::vector<std::uint8_t>>& variable, Bytes null_mask);

}  // namespace ordovane::engine
