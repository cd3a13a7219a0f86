#pragma once
// Long values (MEMO, OLE, and attachment data). In the row a 12-byte header precedes the value:
//   u32 length (low 30 bits) | storage (top bits: 0x80000000 inline, 0x40000000 one LVAL row, 0 chained),
//   RP-LE of the first LVAL row, u32 0.
// Inline data follows the header; a chain's rows each start with an RP-LE to the next row (0 ends it).
// Every row a value stored outside its row occupies sits on a long-value page ("LVAL" owner).

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/page_source.h"
#include "engine/structure/data_page.h"

namespace ordovane::engine {

inline constexpr std::size_t kLongValueHeaderSize = 12;
inline constexpr std::size_t kLongValuePointerOffset = 4;  // the RP-LE inside the header
inline constexpr std::size_t kLongValueChainData = 4;      // a chain row's data follows its next pointer
inline constexpr std::uint32_t kLongValueInline = 0x80000000u;
inline constexpr std::uint32_t kLongValueSingleRow = 0x40000000u;
inline constexpr std::uint32_t kLongValueLengthMask = 0x3FFFFFFFu;

enum class LongValueStorage : std::uint8_t { inline_data, single_row, chained };

struct LongValueRef {
    std::uint32_t length = 0;
    LongValueStorage storage = LongValueStorage::inline_data;
    RowPointer first;  // unused for inline values
    Bytes inline_data;  // inline values only: a view into the field
};

// Errc::damaged for a field shorter than the header, an inline value longer than its field, and both
// storage bits set.
Result<LongValueRef> parse_long_value_ref(Bytes field);

// One row of a value stored outside its row: `row` the whole LVAL row (with a chain's next pointer),
// `data` the value's bytes in it (cut at the stated length). Both are valid during the visit only.
struct LongValueSegment {
    RowPointer where;
    Bytes row;
    Bytes data;
};
using LongValueSegmentVisitor = std::function<Status(const LongValueSegment&)>;

// Visits the rows of a value stored outside its row, in order: its single row, or each row of its chain up
// to the stated length. Inline values, and empty ones that name no row, visit nothing. `scratch` holds the
// page being read. Errc::damaged for a row outside the file, not on a long-value page, missing or deleted,
// shorter than stated, a chain that loops or ends early, and a length beyond the file's size.
Status visit_long_value(const PageSource& src, const LongValueRef& ref, LoadedDataPage& scratch,
                        const LongValueSegmentVisitor& visit);

// The next row a chain row names ({0, 0}: the last). REQUIRES: chain_row.size() >= kLongValueChainData.
inline RowPointer long_value_chain_next(Bytes chain_row) { return read_rp_le(chain_row, 0); }

// Reads the whole value.
Result<std::vector<std::uint8_t>> read_long_value(const PageSource& src, Bytes field);
// The same into `out`, replacing what it held (its buffer is reused).
Status read_long_value(const PageSource& src, Bytes field, std::vector<std::uint8_t>& out);

}  // namespace ordovane::engine
