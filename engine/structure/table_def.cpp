/*
 * Turns the stored bytes of a table definition into a TableDef in two stages: one walks the page
 * chain and joins its pages into a single buffer, the other parses that buffer with one moving
 * cursor. The sections carry no offsets of their own, so each loop must leave the cursor exactly
 * where the next section starts: column blocks, column names, physical indexes, logical indexes,
 * index names, long-value maps. Offsets kept in the result count from the start of the joined
 * buffer, and TableDef::locate turns them back into a page and a place on it. A failed check
 * returns an error and drops the partly filled result.
 */
#include "table_def.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/structure/data_page.h"
#include "engine/structure/name_text.h"

namespace ordovane::engine {

namespace {

// A physical index block has this many 3-byte slots (column number, flags) whether used or not, so
// the fields after them sit at a fixed distance.
constexpr std::size_t kIndexColumnSlots = 10;

std::string at_table(std::uint32_t page) { return "the table definition at page " + std::to_string(page); }

// `what` continues the sentence begun by at_table, so it starts with a verb. The page named is the
// first of the chain, even when the fault lies on a later one.
Error damaged(std::uint32_t page, const std::string& what) { return make_error(Errc::damaged, at_table(page) + " " + what); }

// The loops over names never move pos themselves; they rely on decode_name leaving it at the next
// name. On failure `out` keeps its old value.
bool read_name(const Format& format, std::uint16_t code_page, Bytes b, std::size_t& pos, std::string& out) {
    auto name = decode_name(format, code_page, b, pos);
    if (!name) return false;
    out = std::move(*name);
    return true;
}

}  // namespace

const char* column_type_name(std::uint8_t t) {
    switch (t) {
    case 0x01: return "Boolean";
    case 0x02: return "Byte";
    case 0x03: return "Integer";
    case 0x04: return "Long";
    case 0x05: return "Currency";
    case 0x06: return "Single";
    case 0x07: return "Double";
    case 0x08: return "DateTime";
    case 0x09: return "Binary";
    case 0x0A: return "Text";
    case 0x0B: return "OLE";
    case 0x0C: return "Memo";
    case 0x0F: return "GUID";
    case 0x10: return "Decimal";
    case 0x11: return "Binary (0x11)";
    case 0x12: return "Complex";
    case 0x13: return "BigInt";
    case 0x14: return "DateTimeExtended";
    // known_column_type compares with this exact text, so the two must change together.
    default: return "unknown";
    }
}

bool known_column_type(std::uint8_t t) { return std::string_view(column_type_name(t)) != "unknown"; }

bool is_long_value_type(ColumnType t) { return t == ColumnType::ole || t == ColumnType::memo; }

// Undoes the joining done by read_table_def. With 4096-byte pages a continuation adds 4088 bytes,
// so offset 9000 gives rest 4904, index 2 and offset 8 + 4904 - 4088 = 824 on the third page. Not
// for tdef_next fields: their offset 4 would always land on the first page, so they need
// tdef_page_index instead.
TdefByteLocation TableDef::locate(std::uint32_t logical_offset, std::uint32_t page_size) const {
    // `pages` is empty when only parse_table_def has run; the definition's own page stands in for
    // it.
    if (logical_offset < page_size || pages.size() < 2) return {pages.empty() ? page : pages[0], logical_offset};
    const std::uint32_t per_page = page_size - static_cast<std::uint32_t>(kTdefContinuationHeader);
    std::uint32_t rest = logical_offset - page_size;
    std::size_t index = 1 + rest / per_page;
    // An offset past the chain's end is counted from the last page, so the offset returned can
    // then exceed page_size.
    if (index >= pages.size()) index = pages.size() - 1;
    return {pages[index], static_cast<std::uint32_t>(kTdefContinuationHeader + rest - (index - 1) * per_page)};
}

// The match is exact, case included. The pointer goes stale once `columns` is resized or
// reordered; nullptr means no such column.
const Column* TableDef::find_column(std::string_view name) const {
    for (const auto& c : columns)
        if (c.name == name) return &c;
    return nullptr;
}

Result<TableDef> read_table_def(const PageSource& src, std::uint32_t first_page) {
    std::vector<std::uint32_t> pages;
    std::vector<PointerField> next_fields;
    std::vector<std::uint8_t> bytes;

    // Gather the chain. Most chains are a page or two: a cycle is looked for among the pages so far, and
    // only a long chain gets a set of them.
    constexpr std::size_t kShortChain = 16;
    std::unordered_set<std::uint32_t> seen;
    std::uint32_t next = first_page;
    while (next != 0) {
        if (next >= src.page_count()) return damaged(first_page, "continues at page " + std::to_string(next) + ", outside the file");
        // Runs once, before the 17th page is checked. From then on each insert below both tests a
        // page and adds it, so the set keeps matching `pages`.
        if (pages.size() == kShortChain) seen.insert(pages.begin(), pages.end());
        const bool again = pages.size() < kShortChain ? std::find(pages.begin(), pages.end(), next) != pages.end()
                                                      : !seen.insert(next).second;
        if (again) return damaged(first_page, "has a cycle in its page chain");
        auto view = src.view(next);
        if (!view) return view.error();
        const Bytes page = view->bytes();
        if (page[0] != static_cast<std::uint8_t>(PageType::table_def))
            return damaged(first_page, "continues at page " + std::to_string(next) + ", which is not a definition page");
        // Built before the page is pushed, so that pages.size() is still this page's index. The
        // last page gets a field too, with value 0.
        PointerField f{PointerKind::tdef_next, PointerEncoding::pg_le, static_cast<std::uint32_t>(kTdefNextPage),
                       static_cast<std::uint32_t>(pages.size()), le32(page, kTdefNextPage)};
        next_fields.push_back(f);
        pages.push_back(next);
        // An empty buffer marks the first page, which is kept whole, header included; the layout's
        // offsets count from its start.
        if (bytes.empty()) {
            bytes.assign(page.begin(), page.end());
        } else {
            bytes.insert(bytes.end(), page.begin() + kTdefContinuationHeader, page.end());
        }
        next = le32(page, kTdefNextPage);
    }
    auto t = parse_table_def(std::move(bytes), src.format(), src.header().code_page, first_page);
    if (!t) return t.error();
    t->pages = std::move(pages);
    // Placed in front, so that pointers[k] is the next-page field of chain page k; the fields
    // found by parsing follow.
    t->pointers.insert(t->pointers.begin(), next_fields.begin(), next_fields.end());
    return t;
}

Result<TableDef> parse_table_def(std::vector<std::uint8_t> bytes, const Format& fmt, std::uint16_t code_page,
                                 std::uint32_t first_page) {
    const Layout& l = *fmt.layout;
    TableDef t;
    t.page = first_page;
    t.bytes = std::move(bytes);
    // A view into t.bytes, which must not be resized while parsing goes on.
    Bytes b(t.bytes);
    // Records the raw value beside the decoded one: page 0x123, row 5 is kept as 0x12305. Neither
    // this helper nor pg_field checks bounds, so the enclosing block must have passed fits first.
    auto rp_field = [&](PointerKind kind, std::size_t off, std::uint32_t owner) {
        t.pointers.push_back(PointerField{kind, PointerEncoding::rp_le, static_cast<std::uint32_t>(off), 0, le32(b, off), owner});
        return read_rp_le(b, off);
    };
    auto pg_field = [&](PointerKind kind, std::size_t off, std::uint32_t owner) {
        t.pointers.push_back(PointerField{kind, PointerEncoding::pg_le, static_cast<std::uint32_t>(off), 0, le32(b, off), owner});
        return le32(b, off);
    };

    if (!fits(b, 0, l.tdef_index_counts)) return damaged(first_page, "is too short");
    t.row_count = le32(b, l.tdef_row_count);
    t.table_type = b[l.tdef_table_type];
    t.max_cols = le16(b, l.tdef_max_cols);
    t.var_col_count = le16(b, l.tdef_var_cols);
    const std::uint16_t col_count = le16(b, l.tdef_col_count);
    const std::uint32_t logical_count = le32(b, l.tdef_logical_index_count);
    const std::uint32_t physical_count = le32(b, l.tdef_physical_index_count);
    // Checked before the reserves below, which would otherwise allocate whatever a damaged count
    // asks for.
    if (logical_count > 1000 || physical_count > 1000) return damaged(first_page, "claims an impossible number of indexes");
    // Room for what the counts promise, as far as the definition's bytes could hold it.
    t.columns.reserve(std::min<std::size_t>(col_count, b.size() / l.column_block_size));
    t.physical_indexes.reserve(physical_count);
    t.logical_indexes.reserve(logical_count);
    // Two maps for the table, a usage map and a root page per physical index, one related table
    // per logical index: 3 physical and 4 logical indexes make 12. Long-value maps come on top.
    t.pointers.reserve(2 + 2 * std::size_t{physical_count} + logical_count);
    t.owned_map = rp_field(PointerKind::owned_map, l.tdef_owned_map, 0);
    t.free_map = rp_field(PointerKind::free_map, l.tdef_free_map, 0);

    // Steps over the per-index count records, which are not read here.
    std::size_t pos = l.tdef_index_counts + std::size_t{physical_count} * l.tdef_index_count_size;
    // Column blocks.
    for (std::uint16_t i = 0; i < col_count; ++i) {
        if (!fits(b, pos, l.column_block_size)) return damaged(first_page, "ends inside its column list");
        Column c;
        c.block_offset = static_cast<std::uint32_t>(pos);
        c.raw_type = b[pos + l.col_type];
        c.number = le16(b, pos + l.col_number);
        c.var_index = le16(b, pos + l.col_var_index);
        c.flags = b[pos + l.col_flags];
        c.ext_flags = fmt.jet3() ? 0 : b[pos + l.col_flags + 1];
        c.fixed_offset = le16(b, pos + l.col_fixed_offset);
        c.length = le16(b, pos + l.col_length);
        c.precision = b[pos + l.col_precision];
        c.scale = b[pos + l.col_scale];
        // The same layout slot holds the code page in Jet3 and the sort order in later formats.
        if (fmt.jet3()) {
            c.sort_order = le16(b, pos + 9);
            c.code_page = le16(b, pos + l.col_sort_or_code_page);
        } else {
            c.sort_order = le16(b, pos + l.col_sort_or_code_page);
            if (fmt.ace() && c.type() == ColumnType::complex) c.complex_id = le32(b, pos + 11);
            // Elsewhere sort_version stays 0, so legacy_general_sort() then depends on the sort
            // order alone.
            if (fmt.version >= Version::ace14 && c.type() == ColumnType::text)
                c.sort_version = b[pos + kColumnSortVersionOffset];
        }
        t.columns.push_back(std::move(c));
        pos += l.column_block_size;
    }
    // Names are stored in block order, so they must be read before the columns are sorted by
    // number.
    for (auto& c : t.columns)
        if (!read_name(fmt, code_page, b, pos, c.name)) return damaged(first_page, "ends inside its column names");

    // Physical indexes.
    for (std::uint32_t i = 0; i < physical_count; ++i) {
        if (!fits(b, pos, l.physical_index_block_size)) return damaged(first_page, "ends inside its index list");
        PhysicalIndex ix;
        ix.block_offset = static_cast<std::uint32_t>(pos);
        std::size_t p = pos + l.physical_index_skip;
        for (std::size_t k = 0; k < kIndexColumnSlots; ++k, p += 3) {
            std::uint16_t col = le16(b, p);
            // An empty slot is skipped rather than ending the list; the used ones keep their
            // stored order.
            if (col != 0xFFFF) ix.columns.push_back(IndexColumn{col, b[p + 2]});
        }
        ix.usage_map = rp_field(PointerKind::index_map, p, i);
        ix.root_page = pg_field(PointerKind::index_root, p + 4, i);
        // p now stands just past the slots, with the usage map at p and the root page at p + 4.
        // The flags are at p + 8 in Jet3 and p + 12 in later formats.
        std::size_t flags_at = p + 8 + (fmt.jet3() ? 0 : 4);
        ix.flags = b[flags_at];
        ix.flags_offset = static_cast<std::uint32_t>(flags_at);
        // Matches by column number, not by position, since deleted columns leave gaps in the
        // numbering.
        for (const IndexColumn& ic : ix.columns)
            if (std::none_of(t.columns.begin(), t.columns.end(), [&](const Column& c) { return c.number == ic.column_number; }))
                return damaged(first_page, "has an index on the missing column " + std::to_string(ic.column_number));
        t.physical_indexes.push_back(std::move(ix));
        pos += l.physical_index_block_size;
    }
    // Logical indexes.
    for (std::uint32_t i = 0; i < logical_count; ++i) {
        if (!fits(b, pos, l.logical_index_block_size)) return damaged(first_page, "ends inside its logical index list");
        LogicalIndex ix;
        ix.block_offset = static_cast<std::uint32_t>(pos);
        std::size_t p = pos + l.logical_index_skip;
        ix.number = le32(b, p);
        ix.physical_index = le32(b, p + 4);
        ix.related_table_type = b[p + 8];
        // A stored 0xFFFFFFFF becomes -1, the value foreign_key() takes to mean no related index.
        ix.related_index = static_cast<std::int32_t>(le32(b, p + 9));
        // Recorded for every logical index, whatever its type, so check foreign_key() before
        // treating the value as a page number.
        ix.related_table_page = pg_field(PointerKind::related_table, p + 13, i);
        ix.cascade_update = b[p + 17];
        ix.cascade_delete = b[p + 18];
        ix.type = b[p + 19];
        // Lets callers index physical_indexes with this value directly: with 2 physical indexes, 0
        // and 1 pass and 2 is refused.
        if (ix.physical_index >= physical_count) return damaged(first_page, "has a logical index naming a missing index");
        t.logical_indexes.push_back(std::move(ix));
        pos += l.logical_index_block_size;
    }
    for (auto& ix : t.logical_indexes)
        if (!read_name(fmt, code_page, b, pos, ix.name)) return damaged(first_page, "ends inside its index names");

    // Long-value column maps: 10-byte records ended by 0xFFFF (absent in some older definitions).
    while (fits(b, pos, 2) && le16(b, pos) != 0xFFFF) {
        // Running out of bytes between records ends the list quietly, but a record that has begun
        // must be complete.
        if (!fits(b, pos, 10)) return damaged(first_page, "ends inside its long-value column maps");
        LongValueColumnMap m;
        m.record_offset = static_cast<std::uint32_t>(pos);
        m.column_number = le16(b, pos);
        // The owner of these two fields is the column's number, not a position in a list as for
        // the indexes.
        m.owned_map = rp_field(PointerKind::lval_owned_map, pos + 2, m.column_number);
        m.free_map = rp_field(PointerKind::lval_free_map, pos + 6, m.column_number);
        t.long_value_maps.push_back(m);
        pos += 10;
    }

    // Indexes and maps refer to columns by number, so reordering leaves them valid.
    std::sort(t.columns.begin(), t.columns.end(), [](const Column& a, const Column& c) { return a.number < c.number; });
    // After the sort equal numbers are neighbours, so comparing adjacent pairs finds every
    // duplicate.
    for (std::size_t i = 1; i < t.columns.size(); ++i)
        if (t.columns[i].number == t.columns[i - 1].number) return damaged(first_page, "has two columns with one number");
    return t;
}

}  // namespace ordovane::engine
