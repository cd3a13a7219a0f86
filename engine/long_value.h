#pragma once
// Long values (MEMO, OLE, and attachment data). In the row a 12-byte header precedes the value:
//   u32 length (low 30 bits) | storage (top bits: 0x80000000 inline, 0x40000000 one LVAL row, 0 chained),
//   RP-LE of the first LVAL row, u32 0.
// Inline data follows the header; a chain's rows each start with an RP-LE to the next row (0 ends it).

#include <cstdint>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/page_source.h"

namespace ordovane::engine {

inline constexpr std::size_t kLongValueHeaderSize = 12;
inline constexpr std::size_t kLongValuePointerOffset = 4;  // the RP-LE inside the header

enum class LongValueStorage : std::uint8_t { inline_data, single_row, chained };

struct LongValueRef {
    std::uint32_t length = 0;
    LongValueStorage storage = LongValueStorage::inline_data;
    RowPointer first;  // unused for inline values
};

Result<LongValueRef> parse_long_value_ref(Bytes field);


// Reads the whole value. Every row it visits must be on a long-value page.
Result<std::vector<std::uint8_t>> read_long_value(const PageSource& src, Bytes field);

}  // namespace ordovane::engine
