#pragma once
// Live rows of a table made ready for the copy to place: each row's bytes with its table Ids renumbered,
// and the rows of each long value it stores outside itself, read from the source, all in one buffer. What
// is left to the copy is where they go (page numbers are handed out in the order rows are placed), so the
// reading and decoding of a run of pages can be done on another thread ahead of it.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/structure/data_page.h"

namespace ordovane::engine::compact {

struct PreparedLongValue {
    std::uint32_t header_offset = 0;  // of the value's header in its row
    std::uint16_t key = 0;            // the long-value pages it goes to: a column number, or 0xFFFF
    bool chained = false;
    std::uint32_t first_segment = 0, segments = 0;  // in PreparedRun::segments, in the value's order
};

struct PreparedRow {
    RowPointer where;               // the source row
    bool dropped = false;           // a permission row of a dropped table: left out
    bool incomplete = false;        // its long value after the ones listed did not read (PreparedRun::failed)
    std::size_t offset = 0;  // in PreparedRun::bytes
    std::uint32_t size = 0;
    std::uint32_t first_value = 0, values = 0;  // in PreparedRun::values
};

struct PreparedRun {
    struct Span {
        std::size_t offset = 0;
        std::uint32_t size = 0;
    };
    std::vector<std::uint8_t> bytes;        // the rows'
    std::vector<std::uint8_t> value_bytes;  // their long values' rows: apart, so that a row's bytes stay put
                                            // while its values are read
    std::vector<PreparedRow> rows;
    std::vector<PreparedLongValue> values;
    std::vector<Span> segments;  // each a whole long-value row, in value_bytes
    // Where preparing stopped: after the rows listed (and the long values of an incomplete last one).
    std::optional<Error> failed;
    // Set when the run grew past its budget of bytes and was cut after the rows listed: the rest of its
    // pages are left to the copy.
    bool cut = false;

    MutableBytes row_bytes(const PreparedRow& r) { return MutableBytes(bytes).subspan(r.offset, r.size); }
    MutableBytes segment(const PreparedLongValue& v, std::uint32_t k) {
        const Span s = segments[v.first_segment + k];
        return MutableBytes(value_bytes).subspan(s.offset, s.size);
    }
    std::size_t held() const { return bytes.size() + value_bytes.size(); }
    void add_segment(Bytes row) {
        segments.push_back(Span{value_bytes.size(), static_cast<std::uint32_t>(row.size())});
        value_bytes.insert(value_bytes.end(), row.begin(), row.end());
    }
    void clear() {
        bytes.clear();
        value_bytes.clear();
        rows.clear();
        values.clear();
        segments.clear();
        failed.reset();
        cut = false;
    }
};

}  // namespace ordovane::engine::compact
