/*
 * Writes table definitions in two ways. The TableDefBuilder methods overwrite single fields of a
 * logical definition held in bytes_, at the offsets parse_table_def recorded; they never change
 * its length, so those offsets stay valid through any number of edits, and fill_chain_page then
 * cuts the result into pages. encode_table_def instead lays out a new definition from a TableDef's
 * fields, in the section order the parser reads, and accepts only one that fits a single page.
 */
#include "engine/structure/table_def_builder.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "engine/structure/data_page.h"
#include "engine/structure/name_text.h"

namespace ordovane::engine {

namespace {

// Fields of a new definition page that readers do not need, with the values Access writes.
constexpr std::size_t kTdefVersion = 1;             // u8, 0x01
constexpr std::size_t kTdefFreeSpace = 2;           // u16
constexpr std::size_t kTdefDataLength = 8;          // u32: bytes after this field
constexpr std::size_t kTdefMagic = 12;              // u32 kTdefMagicValue
constexpr std::size_t kTdefLastAutoNumber = 20;     // u32
constexpr std::size_t kTdefAutoNumberStep = 24;     // u32 1
constexpr std::size_t kColumnMagic = 1;             // u32 kTdefMagicValue in every column block
// Has to agree with the parser, which reads this byte at col_flags + 1.
constexpr std::size_t kColumnExtFlags = 16;         // u8, right after the flags
constexpr std::uint32_t kTdefMagicValue = 1625;
constexpr std::uint32_t kPhysicalIndexMagic = 1923;  // first u32 of every physical index block
constexpr std::size_t kIndexColumnSlots = 10;        // (u16 column number, u8 order) each
// Ten slots of 3 bytes each.
constexpr std::size_t kIndexMapAfterColumns = 30;    // RP-LE usage map, then u32 root page
// Map pointer, root page and 4 bytes left zero; the parser uses the same distance of 12 for
// formats after Jet3.
constexpr std::size_t kIndexFlagsAfterMap = 12;
constexpr std::size_t kLogicalNumber = 0, kLogicalPhysical = 4, kLogicalRelatedIndex = 9, kLogicalRelatedTable = 13,
                      kLogicalCascadeUpdate = 17, kLogicalCascadeDelete = 18, kLogicalType = 19;  // after logical_index_skip
constexpr std::size_t kLongValueMapRecord = 10;      // u16 column number, RP-LE owned map, RP-LE free map
// Marks an unused index column slot as well as the end of the long-value maps.
constexpr std::uint16_t kListEnd = 0xFFFF;

void append16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

// `index` must come from parsing these same bytes, as its flags_offset is used as it stands; at()
// throws if it lies beyond them.
void TableDefBuilder::set_index_flags(const PhysicalIndex& index, std::uint8_t flags) {
    bytes_.at(index.flags_offset) = flags;
}

void TableDefBuilder::set_column_length(const Layout& layout, const Column& column, std::uint16_t length) {
    const std::size_t at = column.block_offset + layout.col_length;
    put_le16(bytes_, at, length);
}

// Turns a foreign key into an ordinary logical index: the stored 0xFFFFFFFF reads back as
// related_index -1, so foreign_key() is false at the next parse. The block, its number, its
// physical index and its name stay, so nothing behind it moves. `index` itself is not updated.
void TableDefBuilder::drop_relationship(const Layout& layout, const LogicalIndex& index) {
    const std::size_t at = index.block_offset + layout.logical_index_skip;
    put_le32(bytes_, at + kLogicalRelatedIndex, 0xFFFFFFFFu);
    put_le32(bytes_, at + kLogicalRelatedTable, 0);
    bytes_.at(at + kLogicalCascadeUpdate) = 0;
    bytes_.at(at + kLogicalCascadeDelete) = 0;
    bytes_.at(at + kLogicalType) = 0;
}

void TableDefBuilder::set_row_count(const Layout& layout, std::uint32_t rows) { put_le32(bytes_, layout.tdef_row_count, rows); }

void TableDefBuilder::set_page(const PointerField& f, std::uint32_t page) {
    // Chain links are excluded because their logical_offset is relative to their own page, not to
    // the definition; fill_chain_page writes them.
    assert(f.encoding == PointerEncoding::pg_le && f.kind != PointerKind::tdef_next);
    put_le32(bytes_, f.logical_offset, page);
}

void TableDefBuilder::set_row_pointer(const PointerField& f, RowPointer rp) {
    assert(f.encoding == PointerEncoding::rp_le);
    write_rp_le(bytes_, f.logical_offset, rp);
}

// Cuts page k out of the logical bytes, matching TableDef::locate. With 4096-byte pages, k = 2
// copies 4088 bytes from 4096 + 4088 = 8184 to page offset 8. On a continuation page the header
// bytes other than the link are left as the caller set them.
void TableDefBuilder::fill_chain_page(std::size_t k, std::uint32_t next, MutableBytes page) const {
    const std::size_t ps = page.size();
    const std::size_t skip = k == 0 ? 0 : kTdefContinuationHeader;
    const std::size_t from = k == 0 ? 0 : ps + (k - 1) * (ps - kTdefContinuationHeader);
    assert(from + ps - skip <= bytes_.size());
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(from), bytes_.begin() + static_cast<std::ptrdiff_t>(from + ps - skip),
              page.begin() + static_cast<std::ptrdiff_t>(skip));
    // Must follow the copy, which on page 0 brings along the link stored in the definition.
    put_le32(page, kTdefNextPage, next);
}

// Works from the fields of `def` alone; its bytes, block offsets and recorded pointers are not
// consulted, and they do not describe the result.
Result<std::vector<std::uint8_t>> encode_table_def(const Format& format, const TableDef& def,
                                                   std::uint32_t last_auto_number,
                                                   const std::vector<std::uint32_t>& index_entries) {
    // index_entries runs parallel to def.physical_indexes, one count for each.
    assert(!format.jet3() && index_entries.size() == def.physical_indexes.size());
    const Layout& l = *format.layout;
    // Zero-filled, as is each block appended below, so a field not set explicitly is stored as 0.
    // That includes the next-page link, which makes this a chain of one page.
    std::vector<std::uint8_t> b(l.tdef_index_counts, 0);
    b[0] = static_cast<std::uint8_t>(PageType::table_def);
    b[kTdefVersion] = 0x01;
    put_le32(b, kTdefMagic, kTdefMagicValue);
    put_le32(b, l.tdef_row_count, def.row_count);
    put_le32(b, kTdefLastAutoNumber, last_auto_number);
    put_le32(b, kTdefAutoNumberStep, 1);
    b[l.tdef_table_type] = def.table_type;
    put_le16(b, l.tdef_max_cols, def.max_cols);
    put_le16(b, l.tdef_var_cols, def.var_col_count);
    put_le16(b, l.tdef_col_count, static_cast<std::uint16_t>(def.columns.size()));
    put_le32(b, l.tdef_logical_index_count, static_cast<std::uint32_t>(def.logical_indexes.size()));
    put_le32(b, l.tdef_physical_index_count, static_cast<std::uint32_t>(def.physical_indexes.size()));
    write_rp_le(b, l.tdef_owned_map, def.owned_map);
    write_rp_le(b, l.tdef_free_map, def.free_map);
    for (std::uint32_t entries : index_entries) {
        const std::size_t o = b.size();
        b.resize(o + l.tdef_index_count_size, 0);
        put_le32(b, o + 4, entries);  // between two u32 Access leaves 0
    }
    for (const Column& c : def.columns) {
        const std::size_t o = b.size();
        b.resize(o + l.column_block_size, 0);
        b[o + l.col_type] = c.raw_type;
        put_le32(b, o + kColumnMagic, kTdefMagicValue);
        put_le16(b, o + l.col_number, c.number);
        put_le16(b, o + l.col_var_index, c.var_index);
        // Numeric columns store precision and scale; the others store a sort order instead.
        if (c.type() == ColumnType::numeric) {
            b[o + l.col_precision] = c.precision;
            b[o + l.col_scale] = c.scale;
        } else {
            put_le16(b, o + l.col_sort_or_code_page, c.sort_order);
        }
        b[o + l.col_flags] = c.flags;
        b[o + kColumnExtFlags] = c.ext_flags;
        put_le16(b, o + l.col_fixed_offset, c.fixed_offset);
        put_le16(b, o + l.col_length, c.length);
    }
    // Same order as the blocks above, since the parser pairs names with blocks by position alone.
    for (const Column& c : def.columns) append_name(format, c.name, b);
    for (const PhysicalIndex& ix : def.physical_indexes) {
        const std::size_t o = b.size();
        b.resize(o + l.physical_index_block_size, 0);
        put_le32(b, o, kPhysicalIndexMagic);
        const std::size_t cols = o + l.physical_index_skip;
        for (std::size_t k = 0; k < kIndexColumnSlots; ++k) {
            if (k < ix.columns.size()) {
                put_le16(b, cols + 3 * k, ix.columns[k].column_number);
                b[cols + 3 * k + 2] = kIndexColumnAscending;
            } else {
                // An unused slot needs the marker: left at zero, it would be read as column number
                // 0.
                put_le16(b, cols + 3 * k, kListEnd);
            }
        }
        const std::size_t map = cols + kIndexMapAfterColumns;
        write_rp_le(b, map, ix.usage_map);
        put_le32(b, map + 4, ix.root_page);
        b[map + kIndexFlagsAfterMap] = ix.flags;
    }
    for (const LogicalIndex& ix : def.logical_indexes) {
        const std::size_t o = b.size();
        b.resize(o + l.logical_index_block_size, 0);
        put_le32(b, o, kTdefMagicValue);
        const std::size_t p = o + l.logical_index_skip;
        put_le32(b, p + kLogicalNumber, ix.number);
        put_le32(b, p + kLogicalPhysical, ix.physical_index);
        // The cast stores -1, no related index, as 0xFFFFFFFF, which the parser casts back.
        put_le32(b, p + kLogicalRelatedIndex, static_cast<std::uint32_t>(ix.related_index));
        put_le32(b, p + kLogicalRelatedTable, ix.related_table_page);
        b[p + kLogicalCascadeUpdate] = ix.cascade_update;
        b[p + kLogicalCascadeDelete] = ix.cascade_delete;
        b[p + kLogicalType] = ix.type;
    }
    for (const LogicalIndex& ix : def.logical_indexes) append_name(format, ix.name, b);
    for (const LongValueColumnMap& m : def.long_value_maps) {
        const std::size_t o = b.size();
        b.resize(o + kLongValueMapRecord, 0);
        put_le16(b, o, m.column_number);
        write_rp_le(b, o + 2, m.owned_map);
        write_rp_le(b, o + 6, m.free_map);
    }
    // Written even when there are no maps, so that the parser stops here and does not take the
    // zero padding for records.
    append16(b, kListEnd);
    // Has to come before the free space is computed, as the unsigned subtraction would wrap for a
    // larger definition.
    if (b.size() > l.page_size) return make_error(Errc::refused, "the definition does not fit one page");
    // Both sizes are taken before the padding below. On a 4096-byte page with 1000 bytes used, the
    // length is 1000 - 8 = 992, counted from the length field's own offset, and the free space is
    // 3096.
    put_le32(b, kTdefDataLength, static_cast<std::uint32_t>(b.size() - kTdefDataLength));
    put_le16(b, kTdefFreeSpace, static_cast<std::uint16_t>(l.page_size - b.size()));
    b.resize(l.page_size, 0);
    return b;
}

}  // namespace ordovane::engine
