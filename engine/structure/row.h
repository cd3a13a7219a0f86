#pragma once
// Rows of a table: the column count, fixed columns, variable columns, the variable-offset table and the null
// mask, decoded into typed values.
//   Jet4+: u16 column count | fixed data | variable data | u16 offsets (last column first, plus the end) |
//          u16 variable-column count | null mask
//   Jet3:  u8 column count ... u8 offsets with a jump table adding 256 per entry, u8 count, null mask.
// The null mask holds one bit per column number (set = present); Boolean values live only there.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/page_source.h"
#include "engine/structure/table_def.h"

namespace ordovane::engine {

struct Money {
    std::int64_t ten_thousandths = 0;  // Currency: the value times 10 000
};
struct DateTime {
    double days = 0;  // OLE automation date: days since 1899-12-30, time as the fraction
};
struct Decimal {
    bool negative = false;
    std::array<std::uint32_t, 4> words{};  // unsigned 128-bit magnitude, most significant word first
    std::uint8_t scale = 0;
};
struct Guid {
    std::array<std::uint8_t, 16> bytes{};
};
struct Binary {
    std::vector<std::uint8_t> bytes;
};
struct Single {
    float value = 0;
};
struct ComplexId {
    std::int32_t id = 0;  // key into the complex column's hidden table
};
struct ExtendedDateTime {
    std::string digits;  // as stored (ACE17)
};

using Value = std::variant<std::monostate, bool, std::int64_t, Single, double, Money, DateTime, Decimal, Guid, Binary,
                           std::string, ComplexId, ExtendedDateTime>;

inline bool is_null(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// Offsets of a row's variable columns: held in place for rows of up to kInline - 1 variable columns (all
// but a few), on the heap beyond, so that splitting a row allocates nothing in the usual case.
class VarOffsets {
public:
    static constexpr std::size_t kInline = 32;

    void resize(std::size_t n) {
        size_ = n;
        if (n > kInline) heap_.resize(n);
    }
    std::size_t size() const { return size_; }
    std::uint16_t& operator[](std::size_t i) { return data()[i]; }
    std::uint16_t operator[](std::size_t i) const { return data()[i]; }
    const std::uint16_t* begin() const { return data(); }
    const std::uint16_t* end() const { return data() + size_; }

private:
    std::uint16_t* data() { return size_ > kInline ? heap_.data() : inline_.data(); }
    const std::uint16_t* data() const { return size_ > kInline ? heap_.data() : inline_.data(); }

    std::array<std::uint16_t, kInline> inline_{};
    std::vector<std::uint16_t> heap_;
    std::size_t size_ = 0;
};

// A row split into its parts. Views into the row bytes, which must outlive it.
struct CrackedRow {
    Bytes row;
    std::uint16_t column_count = 0;
    Bytes null_mask;
    VarOffsets var_offsets;                  // var column i spans [var_offsets[i], var_offsets[i+1])
    std::size_t fixed_start = 0;             // after the column count
    std::size_t fixed_end = 0;               // where the fixed area ends (start of variable data)

    bool present(const Column& c) const;  // the null-mask bit
    // The stored bytes of a non-Boolean column (a view into `row`; its offset is data() - row.data()), or
    // nullopt for null / absent. Fails with damaged when the column's bytes lie outside their area.
    Result<std::optional<Bytes>> field(const Column& c) const;
    // Where a field returned by field() starts in the row.
    std::size_t offset_of(Bytes field) const { return static_cast<std::size_t>(field.data() - row.data()); }
    // Offset of a 4-byte integer value, stored fixed or (as some system tables do) variable; nullopt when
    // null, absent or of another width. Errc::damaged when it lies outside the row.
    Result<std::optional<std::size_t>> int32_offset(const Column& c) const;
};

// Bytes a fixed column occupies: by type, or the declared length for other types.
std::size_t fixed_size(const Column& c);

// A fixed column of a type this engine does not know whose declared bytes lie within another fixed
// column's. Fixed columns lie side by side in a row's fixed part, so this is a damaged definition: a
// Boolean (its value in the null mask, no bytes of its own) given another type reads its neighbour's byte,
// and compaction, which renumbers table Ids, would change the value it shows.
struct FixedOverlap {
    const Column* unknown;
    const Column* other;  // the first fixed column it overlaps, in the definition's order
};
std::vector<FixedOverlap> unknown_fixed_overlaps(const TableDef& table);

Result<CrackedRow> crack_row(const Format& format, const TableDef& table, Bytes row);

// Decodes one column of a cracked row; long values are read through `src`.
Result<Value> decode_value(const PageSource& src, const Column& column, const CrackedRow& row);
// The same into `out`, reusing the buffer of a text or binary value `out` already holds: a reader that
// decodes a column row after row allocates for it once, not once per row. On error `out` is unspecified.
Status decode_value_into(const PageSource& src, const Column& column, const CrackedRow& row, Value& out);

// The UTF-16LE code units of a Jet 4 or ACE text or memo field (`type` is one of the two), as the reader
// decodes them before they become UTF-8: the field itself or its long value, expanded where stored
// compressed. The result points into `field` or into the buffers, whose capacity is reused.
struct TextBuffers {
    std::vector<std::uint8_t> stored;  // a memo's bytes
    std::vector<std::uint8_t> units;   // a compressed value's units
};
Result<Bytes> jet4_text_units_of(const PageSource& src, ColumnType type, Bytes field, TextBuffers& buffers);

// Decodes a stored fixed-size or text value without a row (also used for index keys).
Result<Value> decode_field(const PageSource& src, const Column& column, Bytes field);

}  // namespace ordovane::engine
