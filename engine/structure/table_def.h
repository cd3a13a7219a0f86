#pragma once
// Table definitions (TDEF, page type 0x02). A definition may span several pages chained through the u32 at
// offset 4; the logical definition is the first page followed by bytes 8.. of each continuation page.
// Every stored page number and row pointer read here is recorded with its place in the file, so that a
// writer can find and rewrite it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/page_source.h"

namespace ordovane::engine {

enum class ColumnType : std::uint8_t {
    boolean = 0x01,
    byte = 0x02,
    int16 = 0x03,
    int32 = 0x04,
    money = 0x05,
    float32 = 0x06,
    float64 = 0x07,
    datetime = 0x08,
    binary = 0x09,
    text = 0x0A,
    ole = 0x0B,
    memo = 0x0C,
    guid = 0x0F,
    numeric = 0x10,
    binary_11 = 0x11,  // undocumented; holds raw bytes in system tables (MSysAccessObjects.Data)
    complex = 0x12,   // ACE attachment / multi-value: the row holds an int id into a hidden table
    bigint = 0x13,    // ACE16+
    datetime_ext = 0x14,  // ACE17+: 42 ASCII digits
};

const char* column_type_name(std::uint8_t raw_type);
// Whether the type number is one this engine reads (column_type_name names it).
bool known_column_type(std::uint8_t raw_type);
bool is_long_value_type(ColumnType t);

inline constexpr std::uint8_t kColumnFixed = 0x01;
inline constexpr std::uint8_t kColumnAutoNumber = 0x04;
inline constexpr std::uint8_t kColumnAutoGuid = 0x40;
// The "General" sort order's LCID, and where ACE14+ column blocks keep its version.
inline constexpr std::uint16_t kSortOrderGeneral = 1033;
inline constexpr std::size_t kColumnSortVersionOffset = 14;
// Extended flags (Jet4+): calculated columns keep their value inside a wrapper.
inline constexpr std::uint8_t kColumnExtCalculated = 0xC0;

struct Column {
    std::string name;
    std::uint8_t raw_type = 0;
    ColumnType type() const { return static_cast<ColumnType>(raw_type); }
    std::uint16_t number = 0;        // index into the row's null mask; deleted columns leave gaps
    std::uint16_t var_index = 0;     // slot in the row's variable-offset table
    std::uint16_t fixed_offset = 0;  // offset among the fixed columns
    std::uint16_t length = 0;        // declared length in bytes
    std::uint8_t flags = 0;
    std::uint8_t ext_flags = 0;
    std::uint8_t precision = 0, scale = 0;  // numeric
    std::uint16_t sort_order = 0;    // text
    std::uint8_t sort_version = 0;   // ACE14+ text: 0 the legacy "General" order, 1 the Access 2010 one
    std::uint16_t code_page = 0;     // Jet3 text
    std::uint32_t complex_id = 0;    // ACE complex columns
    std::uint32_t block_offset = 0;  // logical offset of the column block
    // Calculated columns: the type code of the result, from the table's properties (ResultType); 0 = not read.
    std::uint8_t result_type = 0;

    bool fixed() const { return (flags & kColumnFixed) != 0; }
    // Text kept in the legacy "General" sort order (LCID 1033, version 0), the one text_key encodes.
    bool legacy_general_sort() const { return sort_order == kSortOrderGeneral && sort_version == 0; }
    bool calculated() const { return (ext_flags & kColumnExtCalculated) != 0; }
    // The type the stored value is encoded in. A calculated column's result type can differ from the type in
    // its block, which only places the value. Without the properties, a calculated Text column declared
    // 0 bytes long holds a Memo result (a long-value reference): Access declares Memo results so.
    ColumnType stored_type() const {
        if (!calculated()) return type();
        if (result_type != 0) return static_cast<ColumnType>(result_type);
        if (type() == ColumnType::text && length == 0) return ColumnType::memo;
        return type();
    }
};

inline constexpr std::uint8_t kIndexColumnAscending = 0x01;  // IndexColumn::flags
inline constexpr std::uint8_t kIndexUnique = 0x01;           // PhysicalIndex::flags
inline constexpr std::uint8_t kIndexIgnoresNulls = 0x02;

struct IndexColumn {
    std::uint16_t column_number = 0;
    std::uint8_t flags = 0;  // kIndexColumnAscending
};

struct PhysicalIndex {
    std::vector<IndexColumn> columns;
    RowPointer usage_map;
    std::uint32_t root_page = 0;
    std::uint8_t flags = 0;  // kIndexUnique, kIndexIgnoresNulls, 0x08 required
    std::uint32_t block_offset = 0;
    std::uint32_t flags_offset = 0;  // of `flags` in the logical definition
};

inline constexpr std::uint8_t kLogicalIndexForeignKey = 2;

struct LogicalIndex {
    std::string name;
    std::uint32_t number = 0;
    std::uint32_t physical_index = 0;
    std::uint8_t related_table_type = 0;
    std::int32_t related_index = -1;
    std::uint32_t related_table_page = 0;  // a TDEF page (foreign keys), meaningful when related_index != -1
    std::uint8_t cascade_update = 0, cascade_delete = 0;
    std::uint8_t type = 0;  // 1 primary key, 2 foreign key
    std::uint32_t block_offset = 0;

    // A foreign key names its other table's definition page; other logical indexes hold no pointer there.
    bool foreign_key() const { return type == kLogicalIndexForeignKey && related_index != -1; }
};

struct LongValueColumnMap {
    std::uint16_t column_number = 0;
    RowPointer owned_map;
    RowPointer free_map;  // page 0 = none
    std::uint32_t record_offset = 0;
};

// Where a stored page number or row pointer lives and what it names.
enum class PointerKind : std::uint8_t {
    tdef_next,         // next TDEF page (PG-LE) at offset 4 of every TDEF page
    owned_map,         // RP-LE
    free_map,          // RP-LE
    index_map,         // RP-LE, per physical index
    index_root,        // PG-LE, per physical index
    related_table,     // PG-LE, per logical index (foreign keys)
    lval_owned_map,    // RP-LE, per long-value column
    lval_free_map,     // RP-LE, per long-value column (0 = none)
};
enum class PointerEncoding : std::uint8_t { pg_le, rp_le };

struct PointerField {
    PointerKind kind;
    PointerEncoding encoding;
    std::uint32_t logical_offset;  // in the logical TDEF; tdef_next fields use the page's own offset 4
    std::uint32_t tdef_page_index; // tdef_next only: which page of the chain holds it
    std::uint32_t value;           // page number, or (page << 8) | row
    std::uint32_t owner = 0;       // physical or logical index number, or column number, the field belongs to
};

// Every page of a definition chain names the next at this offset (0 ends the chain); continuation pages
// add their bytes from kTdefContinuationHeader on.
inline constexpr std::size_t kTdefNextPage = 4;
inline constexpr std::size_t kTdefContinuationHeader = 8;

// A byte of the logical definition, located in the file.
struct TdefByteLocation {
    std::uint32_t page;
    std::uint32_t offset;
};

struct TableDef {
    std::uint32_t page = 0;                // first TDEF page (the table's Id)
    std::vector<std::uint32_t> pages;      // the chain, first page first
    std::vector<std::uint8_t> bytes;       // the logical definition
    std::uint32_t row_count = 0;
    std::uint8_t table_type = 0;           // 0x4E user, 0x53 system
    std::uint16_t max_cols = 0;
    std::uint16_t var_col_count = 0;
    std::vector<Column> columns;           // ascending by column number
    std::vector<PhysicalIndex> physical_indexes;
    std::vector<LogicalIndex> logical_indexes;
    RowPointer owned_map;
    RowPointer free_map;
    std::vector<LongValueColumnMap> long_value_maps;
    std::vector<PointerField> pointers;

    // The file position of byte `logical_offset` of the definition.
    TdefByteLocation locate(std::uint32_t logical_offset, std::uint32_t page_size) const;
    const Column* find_column(std::string_view name) const;
};

// Reads and parses the definition starting at `page`. Fails with damaged on any inconsistency.
Result<TableDef> read_table_def(const PageSource& src, std::uint32_t page);

// Parses a logical definition already gathered (`pages` and the tdef_next fields are left to the caller).
// Jet3 names are read in `code_page`.
Result<TableDef> parse_table_def(std::vector<std::uint8_t> bytes, const Format& format, std::uint16_t code_page,
                                 std::uint32_t first_page);

}  // namespace ordovane::engine
