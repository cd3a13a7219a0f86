#pragma once
// The pointer inventory: where a file stores page numbers and row pointers, as typed records, so that
// compaction is "rewrite every record" and a forgotten class shows up as a failing test.
//
// Table definitions are the one structure that compaction keeps and patches: their pointer fields are
// listed here with their place in the logical (chained) definition. Data, long-value, index and
// usage-map pages are rebuilt from their contents instead, and the catalog columns that hold table Ids
// are named by IdColumnRule.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/format.h"
#include "engine/page_source.h"

namespace ordovane::engine {

// What a stored pointer points at, and how it is encoded.
enum class TdefPointer : std::uint8_t {
    tdef_next,       // PG-LE in every page of a definition chain (0 = end)
    owned_map,       // RP-LE: the table's owned-pages map row
    free_map,        // RP-LE: the table's free-space map row
    index_map,       // RP-LE: a physical index's map row
    index_root,      // PG-LE: a physical index's root page
    related_table,   // PG-LE: a foreign-key index's other table (its definition page)
    lval_owned_map,  // RP-LE: a long-value column's owned-pages map row
    lval_free_map,   // RP-LE: a long-value column's free-space map row (0 = none)
};

const char* tdef_pointer_name(TdefPointer kind);

struct TdefPointerField {
    std::size_t offset = 0;  // in the logical definition
    TdefPointer kind{};
    std::uint16_t owner = 0;  // physical/logical index number or column number the field belongs to
};

// Column types this engine needs by name.
inline constexpr std::uint8_t kTypeLong = 0x04;
inline constexpr std::uint8_t kTypeOle = 0x0B;
inline constexpr std::uint8_t kTypeMemo = 0x0C;
inline constexpr std::uint8_t kColumnFixedFlag = 0x01;

struct ColumnDef {
    std::uint8_t type = 0;
    std::uint16_t number = 0;
    std::uint16_t var_index = 0;
    std::uint16_t fixed_offset = 0;
    std::uint16_t length = 0;
    std::uint8_t flags = 0;
    std::string name;  // as stored, 8-bit names widened and UCS-2 names narrowed to UTF-8

    bool fixed() const { return (flags & kColumnFixedFlag) != 0; }
    bool long_value() const { return type == kTypeOle || type == kTypeMemo; }
};

struct PhysicalIndexDef {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> columns;  // column number, order flags
    RowPointer map;
    std::uint32_t root = 0;
    std::uint8_t flags = 0;
};

struct LongValueMaps {
    std::uint16_t column = 0;
    RowPointer owned;
    RowPointer free;  // page 0 = none
};

// A parsed table definition with the places of its pointer fields.
struct TableLayout {
    std::uint32_t tdef_page = 0;
    std::vector<std::uint32_t> pages;    // the definition chain, first page first
    std::vector<std::uint8_t> logical;   // page 0 whole, then each continuation from byte 8
    std::uint32_t row_count = 0;
    std::uint8_t table_type = 0;
    std::vector<ColumnDef> columns;      // in definition order
    std::vector<PhysicalIndexDef> indexes;
    std::vector<std::uint32_t> related_tables;  // per logical index, 0 when none
    std::vector<LongValueMaps> long_value_maps;
    RowPointer owned_map;
    RowPointer free_map;
    std::vector<TdefPointerField> pointers;  // every pointer field but tdef_next (one per chain page)

    const ColumnDef* column_named(std::string_view name) const;  // ASCII case-insensitive
    bool has_variable() const {
        for (const auto& c : columns)
            if (!c.fixed()) return true;
        return false;
    }
    const ColumnDef* column_numbered(std::uint16_t number) const;
    // Where a logical offset lives: chain page index and offset within that page.
    std::pair<std::size_t, std::size_t> physical(std::size_t logical_offset, std::uint32_t page_size) const;
};

// Reads and parses the definition starting at tdef_page. Errc::damaged for a chain that loops, leaves
// the file or holds something other than definition pages, and for counts that overrun the definition.
Result<TableLayout> read_table_layout(const PageSource& source, std::uint32_t tdef_page);
// Parses a logical definition already read (pages is left empty).
Result<TableLayout> parse_table_layout(std::vector<std::uint8_t> logical, const Format& format, std::uint32_t tdef_page);

// Catalog columns whose values are table Ids, i.e. definition page numbers (a value below 2^24; the
// synthetic Ids of other objects lie above and never change).
struct IdColumnRule {
    const char* table;
    const char* column;
};
const std::vector<IdColumnRule>& id_column_rules();

// Ids in [0, 2^24) are page numbers.
inline bool is_page_id(std::int32_t id) { return id >= 0 && id < (1 << 24); }

}  // namespace ordovane::engine
