#pragma once
// The Jet/ACE versions this engine knows, and the byte offsets that differ between the two page layouts.
// Jet3 (Access 97) has 2 KiB pages and narrower structures; Jet4 and every ACE version share one layout.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ordovane::engine {

enum class Version : std::uint8_t {
    jet3,   // Access 97, version byte 0x00
    jet4,   // Access 2000-2003, 0x01
    ace12,  // Access 2007, 0x02
    ace14,  // Access 2010, 0x03
    ace15,  // Access 2013, 0x04: named by some readers, never seen in a file; read with the ACE rules
    ace16,  // Access 2016, 0x05 (BigInt)
    ace17,  // Access 2019, 0x06 (extended date/time)
};

// Offsets into the structures whose layout depends on the page family.
struct Layout {
    std::uint32_t page_size;

    // Header page (page 0).
    std::size_t header_mask_size;  // bytes masked from 0x18
    std::size_t password_size;     // bytes at 0x42
    std::size_t sort_order_offset;

    // Data pages.
    std::size_t data_row_count;   // u16
    std::size_t data_row_table;   // first u16 row offset
    std::size_t max_lval_row;     // longest long-value row Access accepts

    // Table definition (offsets in the logical, chained TDEF).
    std::size_t tdef_row_count;
    std::size_t tdef_table_type;
    std::size_t tdef_max_cols;
    std::size_t tdef_var_cols;
    std::size_t tdef_col_count;
    std::size_t tdef_logical_index_count;
    std::size_t tdef_physical_index_count;
    std::size_t tdef_owned_map;
    std::size_t tdef_free_map;
    std::size_t tdef_index_counts;      // first per-physical-index row-count block
    std::size_t tdef_index_count_size;  // size of one such block
    std::size_t column_block_size;
    std::size_t col_type, col_number, col_var_index, col_sort_or_code_page, col_precision, col_scale, col_flags,
        col_fixed_offset, col_length;
    std::size_t name_length_size;          // 1 (8-bit names) or 2 (UCS-2 names, length in bytes)
    std::size_t physical_index_block_size;  // per physical index
    std::size_t physical_index_skip;        // unknown bytes before the column list
    std::size_t logical_index_block_size;
    std::size_t logical_index_skip;

    // Rows.
    std::size_t row_column_count_size;  // 1 or 2
    std::size_t row_var_offset_size;    // 1 (plus a jump table) or 2

    // Index pages.
    std::size_t index_prev, index_next, index_tail, index_prefix, index_mask, index_mask_size, index_first_entry;

    // Reference usage maps: pages covered by one 0x05 page.
    std::uint32_t reference_map_span() const { return (page_size - 4) * 8; }
};

struct Format {
    Version version;
    const Layout* layout;

    bool jet3() const { return version == Version::jet3; }
    bool ace() const { return version >= Version::ace12; }
    std::uint32_t page_size() const { return layout->page_size; }
};

// The name used in output: "Jet3", "Jet4", "ACE12", ...
const char* version_name(Version v);

// Version from the byte at 0x14 of page 0; nullopt for an unknown value.
std::optional<Version> version_from_byte(std::uint8_t b);
// The byte at 0x14 of page 0 for a version.
std::uint8_t version_byte(Version v);

const Layout& jet3_layout();
const Layout& jet4_layout();
Format format_for(Version v);

}  // namespace ordovane::engine
