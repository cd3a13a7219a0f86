#pragma once
// What compaction reads from the source beside table definitions: row slots of data pages, usage maps,
// and the places of columns inside a row.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/format.h"
#include "engine/inventory.h"
#include "engine/page_source.h"

namespace ordovane::engine::compact {

inline constexpr std::uint16_t kRowDeleted = 0x8000;
inline constexpr std::uint16_t kRowOverflow = 0x4000;
inline constexpr std::uint16_t kRowOffsetMask = 0x1FFF;

struct RowSlot {
    std::uint16_t start = 0;
    std::uint16_t end = 0;  // exclusive
    std::uint16_t flags = 0;
};

// The row slots of a data page (any owner). Errc::damaged when the table or a row leaves the page.
Result<std::vector<RowSlot>> row_slots(Bytes page, const Layout& layout, std::uint32_t page_no);

// The pages a usage-map row lists, ascending. Reference maps read their 0x05 pages, whose numbers are
// appended to bitmap_pages when given.
Result<std::vector<std::uint32_t>> read_usage_map(const PageSource& source, RowPointer map,
                                                  std::vector<std::uint32_t>* bitmap_pages = nullptr);

// Reads one row's bytes (decoded page cached by the caller's buffer): the slot's bytes and flags.
struct RowBytes {
    std::vector<std::uint8_t> bytes;
    std::uint16_t flags = 0;
};
Result<RowBytes> read_row(const PageSource& source, RowPointer rp);

// Places of columns in a row as stored (Jet3: 1-byte counts and offsets with a jump table; Jet4 and
// later: 2-byte ones).
class RowFields {
public:
    // has_variable: whether the table has variable columns (rows of tables without carry no offset table).
    static Result<RowFields> parse(Bytes row, bool jet3, bool has_variable);

    // Offset of a fixed column's bytes, or std::nullopt when the value is null or the row predates the
    // column. Errc::damaged when the column does not fit the row.
    Result<std::optional<std::size_t>> fixed(const ColumnDef& column) const;
    // [start, end) of a variable column's bytes, or std::nullopt when null or absent.
    std::optional<std::pair<std::size_t, std::size_t>> variable(const ColumnDef& column) const;
    // Offset of a 4-byte integer column's value, stored fixed or (as some system tables do) variable;
    // std::nullopt when null, absent or not 4 bytes long.
    Result<std::optional<std::size_t>> long_integer(const ColumnDef& column) const;

private:
    bool null(std::uint16_t number) const;

    Bytes row_;
    std::size_t count_size_ = 0;
    std::uint16_t column_count_ = 0;
    std::size_t mask_at_ = 0;
    std::vector<std::uint16_t> var_offsets_;  // var count + 1 entries
};

}  // namespace ordovane::engine::compact
