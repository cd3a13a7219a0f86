#include "engine/inventory.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace ordovane::engine {
namespace {

constexpr std::uint8_t kTdefPage = 0x02;

std::string narrow_name(Bytes b, bool wide) {
    std::string out;
    if (!wide) {
        for (auto c : b) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    }
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        const std::uint32_t u = le16(b, i);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

Error too_short(std::uint32_t page) {
    return make_error(Errc::damaged, "table definition at page " + std::to_string(page) + " is cut short");
}

}  // namespace

const char* tdef_pointer_name(TdefPointer kind) {
    switch (kind) {
    case TdefPointer::tdef_next: return "definition continuation";
    case TdefPointer::owned_map: return "owned-pages map";
    case TdefPointer::free_map: return "free-space map";
    case TdefPointer::index_map: return "index map";
    case TdefPointer::index_root: return "index root";
    case TdefPointer::related_table: return "related table";
    case TdefPointer::lval_owned_map: return "long-value owned map";
    case TdefPointer::lval_free_map: return "long-value free map";
    }
    return "pointer";
}

const ColumnDef* TableLayout::column_named(std::string_view name) const {
    for (const auto& c : columns)
        if (iequals(c.name, name)) return &c;
    return nullptr;
}

const ColumnDef* TableLayout::column_numbered(std::uint16_t number) const {
    for (const auto& c : columns)
        if (c.number == number) return &c;
    return nullptr;
}

std::pair<std::size_t, std::size_t> TableLayout::physical(std::size_t off, std::uint32_t page_size) const {
    if (off < page_size) return {0, off};
    const std::size_t rest = off - page_size;
    const std::size_t per = page_size - 8;
    return {1 + rest / per, 8 + rest % per};
}

Result<TableLayout> read_table_layout(const PageSource& source, std::uint32_t tdef_page) {
    const std::uint32_t ps = source.page_size();
    std::vector<std::uint8_t> page(ps);
    std::vector<std::uint32_t> pages;
    std::vector<std::uint8_t> logical;
    std::set<std::uint32_t> seen;
    for (std::uint32_t p = tdef_page; p != 0;) {
        if (p >= source.page_count() || !seen.insert(p).second)
            return make_error(Errc::damaged, "table definition chain from page " + std::to_string(tdef_page) +
                                                 " leaves the file or loops");
        if (auto st = source.read(p, page); !st) return st.error();
        if (page[0] != kTdefPage)
            return make_error(Errc::damaged, "page " + std::to_string(p) + " should hold a table definition");
        pages.push_back(p);
        if (logical.empty())
            logical.assign(page.begin(), page.end());
        else
            logical.insert(logical.end(), page.begin() + 8, page.end());
        p = le32(page, 4);
    }
    auto t = parse_table_layout(std::move(logical), source.format(), tdef_page);
    if (!t) return t.error();
    t->pages = std::move(pages);
    return t;
}

Result<TableLayout> parse_table_layout(std::vector<std::uint8_t> logical, const Format& format, std::uint32_t tdef_page) {
    const Layout& L = *format.layout;
    const bool jet3 = format.jet3();
    TableLayout t;
    t.tdef_page = tdef_page;
    t.logical = std::move(logical);
    const Bytes d(t.logical);
    if (!fits(d, 0, L.tdef_index_counts)) return too_short(tdef_page);
    t.row_count = le32(d, L.tdef_row_count);
    t.table_type = d[L.tdef_table_type];
    const std::uint16_t col_count = le16(d, L.tdef_col_count);
    const std::uint32_t logical_count = le32(d, L.tdef_logical_index_count);
    const std::uint32_t physical_count = le32(d, L.tdef_physical_index_count);
    if (logical_count > 1000 || physical_count > 1000) return too_short(tdef_page);
    t.owned_map = read_rp_le(d, L.tdef_owned_map);
    t.free_map = read_rp_le(d, L.tdef_free_map);
    t.pointers.push_back({L.tdef_owned_map, TdefPointer::owned_map, 0});
    t.pointers.push_back({L.tdef_free_map, TdefPointer::free_map, 0});

    std::size_t pos = L.tdef_index_counts + physical_count * L.tdef_index_count_size;
    for (std::uint16_t i = 0; i < col_count; ++i, pos += L.column_block_size) {
        if (!fits(d, pos, L.column_block_size)) return too_short(tdef_page);
        ColumnDef c;
        c.type = d[pos + L.col_type];
        c.number = le16(d, pos + L.col_number);
        c.var_index = le16(d, pos + L.col_var_index);
        c.flags = d[pos + L.col_flags];
        c.fixed_offset = le16(d, pos + L.col_fixed_offset);
        c.length = le16(d, pos + L.col_length);
        t.columns.push_back(std::move(c));
    }
    auto read_name = [&](std::string& out) -> bool {
        if (!fits(d, pos, L.name_length_size)) return false;
        const std::size_t n = L.name_length_size == 1 ? d[pos] : le16(d, pos);
        pos += L.name_length_size;
        if (!fits(d, pos, n)) return false;
        out = narrow_name(d.subspan(pos, n), L.name_length_size == 2);
        pos += n;
        return true;
    };
    for (auto& c : t.columns)
        if (!read_name(c.name)) return too_short(tdef_page);

    for (std::uint32_t i = 0; i < physical_count; ++i, pos += L.physical_index_block_size) {
        if (!fits(d, pos, L.physical_index_block_size)) return too_short(tdef_page);
        PhysicalIndexDef x;
        const std::size_t cols = pos + L.physical_index_skip;
        for (int k = 0; k < 10; ++k) {
            const std::uint16_t num = le16(d, cols + 3 * k);
            if (num != 0xFFFF) x.columns.emplace_back(num, d[cols + 3 * k + 2]);
        }
        const std::size_t map_at = cols + 30;
        x.map = read_rp_le(d, map_at);
        x.root = le32(d, map_at + 4);
        x.flags = d[map_at + (jet3 ? 8 : 12)];
        t.pointers.push_back({map_at, TdefPointer::index_map, static_cast<std::uint16_t>(i)});
        t.pointers.push_back({map_at + 4, TdefPointer::index_root, static_cast<std::uint16_t>(i)});
        t.indexes.push_back(std::move(x));
    }
    for (std::uint32_t i = 0; i < logical_count; ++i, pos += L.logical_index_block_size) {
        if (!fits(d, pos, L.logical_index_block_size)) return too_short(tdef_page);
        const std::size_t b = pos + L.logical_index_skip;
        const std::uint32_t related_index = le32(d, b + 9);
        const std::uint32_t related_page = le32(d, b + 13);
        const std::uint8_t index_type = d[b + 19];
        const bool fk = index_type == 2 && related_index != 0xFFFFFFFF;
        t.related_tables.push_back(fk ? related_page : 0);
        if (fk) t.pointers.push_back({b + 13, TdefPointer::related_table, static_cast<std::uint16_t>(i)});
    }
    for (std::uint32_t i = 0; i < logical_count; ++i) {
        std::string ignored;
        if (!read_name(ignored)) return too_short(tdef_page);
    }
    // Long-value column maps: 10-byte records ended by 0xFFFF; older writers may end the definition here.
    while (fits(d, pos, 2) && le16(d, pos) != 0xFFFF) {
        if (!fits(d, pos, 10)) return too_short(tdef_page);
        LongValueMaps m{le16(d, pos), read_rp_le(d, pos + 2), read_rp_le(d, pos + 6)};
        t.pointers.push_back({pos + 2, TdefPointer::lval_owned_map, m.column});
        t.pointers.push_back({pos + 6, TdefPointer::lval_free_map, m.column});
        t.long_value_maps.push_back(m);
        pos += 10;
    }
    return t;
}

// MSysNavPaneGroupCategories.SelectedObjectID is not among them: its values are Ids of that category's
// rows in MSysNavPaneGroups (7 beside groups 2..7 of category 2, say), not table Ids.
const std::vector<IdColumnRule>& id_column_rules() {
    static const std::vector<IdColumnRule> rules{
        {"MSysObjects", "Id"},
        {"MSysACEs", "ObjectId"},
        {"MSysComplexColumns", "ConceptualTableID"},
        {"MSysComplexColumns", "FlatTableID"},
        {"MSysComplexColumns", "ComplexTypeObjectID"},
        {"MSysNavPaneObjectIDs", "Id"},
        {"MSysNavPaneGroupToObjects", "ObjectID"},
        {"MSysNavPaneGroups", "ObjectID"},
    };
    return rules;
}

}  // namespace ordovane::engine
