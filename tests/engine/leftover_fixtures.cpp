// Writes the fixtures of leftovers.py: scratch copies of corpus files patched into the shapes other writers
// leave, one JSON line per case on standard output naming the file and what the engine must do with it.
//   permission rows of a dropped table: the MSysACEs rows (and their index entries) of the table with the
//     highest Id now name an Id no catalog row carries;
//   stale table Ids in a navigation-pane row: one an output table would take, one it would not;
//   global maps: an inline map whose window lies beyond the end of the file, a reference map (one bitmap
//     page added at the end, one slot naming a page beyond the end) and a reference map whose only bitmap
//     page lies beyond the end.
// Usage: leftover_fixtures CORPUS_DIR OUT_DIR

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/database.h"
#include "engine/structure/index_key.h"
#include "engine/structure/index_page.h"
#include "engine/structure/row.h"
#include "engine/structure/table_def.h"

namespace ordovane::engine {
namespace {

namespace fs = std::filesystem;
using Image = std::vector<std::uint8_t>;

constexpr std::uint8_t kUsageMapPage = 0x05;

Image load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool save(const fs::path& path, const Image& image) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out);
}

// Where a row's bytes start in the file: its page's slot table gives the offset within the page.
std::size_t row_start(const Image& im, const Layout& L, RowPointer rp) {
    const std::size_t base = std::size_t{rp.page} * L.page_size;
    return base + (le16(im, base + L.data_row_table + 2u * rp.row) & 0x1FFF);
}

// Page 1, row 0 (the global map): its first byte and its end, which is the end of the page.
std::pair<std::size_t, std::size_t> global_map_row(const Image& im, const Layout& L) {
    return {row_start(im, L, RowPointer{1, 0}), 2u * L.page_size};
}

struct IntCell {
    std::size_t at;       // file offset of the value
    std::int32_t value;
};

// Every non-null value of a Long column of a table, with where it is stored.
std::optional<std::vector<IntCell>> int_cells(const Database& db, const Image& im, const TableDef& def,
                                              const Column& column) {
    std::vector<IntCell> out;
    const Layout& L = *db.pages().format().layout;
    Status s = db.for_each_row(def, [&](RowPointer rp, const CrackedRow& row) -> Status {
        auto at = row.int32_offset(column);
        if (!at) return at.error();
        if (!*at) return ok_status();
        const std::size_t offset = row_start(im, L, rp) + **at;
        out.push_back({offset, static_cast<std::int32_t>(le32(im, offset))});
        return ok_status();
    });
    if (!s) return std::nullopt;
    return out;
}

const CatalogEntry* find_table(const Database& db, const std::string& name) {
    for (const CatalogEntry& e : db.catalog())
        if (e.is_local_table() && e.name == name) return &e;
    return nullptr;
}

// The Ids the tables get from compaction, which numbers every definition page in page order from page 2.
std::optional<std::set<std::int32_t>> ids_after_compaction(const Database& db) {
    std::vector<std::uint32_t> firsts{kCatalogTablePage}, chain;
    for (const CatalogEntry& e : db.catalog())
        if (e.is_local_table() && e.table_page() != kCatalogTablePage) firsts.push_back(e.table_page());
    for (std::uint32_t t : firsts) {
        auto def = read_table_def(db.pages(), t);
        if (!def) return std::nullopt;
        chain.insert(chain.end(), def->pages.begin(), def->pages.end());
    }
    std::sort(chain.begin(), chain.end());
    std::set<std::int32_t> ids;
    for (std::uint32_t t : firsts)
        ids.insert(2 + static_cast<std::int32_t>(std::lower_bound(chain.begin(), chain.end(), t) - chain.begin()));
    return ids;
}

// Rewrites every index page of `table` whose entries start with the Long value `from` to start with `to`
// instead. The caller keeps the order: no other key lies between the two values.
bool retarget_index_keys(Image& im, const Database& db, std::uint32_t table, std::int32_t from, std::int32_t to) {
    const PageSource& src = db.pages();
    const auto layout = IndexPageLayout::for_format(src.format().jet3(), src.page_size());
    const std::size_t ps = src.page_size();
    bool changed_any = false;
    for (std::size_t p = 0; p < src.page_count(); ++p) {
        const Bytes page(im.data() + p * ps, ps);
        if ((page[0] != kIndexLeafPage && page[0] != kIndexNodePage) || le32(page, 4) != table) continue;
        auto decoded = decode_index_page(page, layout);
        if (!decoded) continue;  // not a page of a live tree
        bool changed = false;
        for (IndexEntry& e : decoded->entries) {
            if (leading_int32_of_key(e.key) != from) continue;
            set_leading_int32_of_key(e.key, to);
            changed = true;
        }
        if (!changed) continue;
        auto encoded = encode_index_page(*decoded, layout,
                                         decoded->prefix_length ? IndexPrefix::common : IndexPrefix::none);
        if (!encoded) return false;
        std::copy(encoded->begin(), encoded->end(), im.begin() + static_cast<std::ptrdiff_t>(p * ps));
        changed_any = true;
    }
    return changed_any;
}

std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

struct Fixture {
    std::string name;
    std::string source;  // corpus-relative
    // Patches the image; returns the case's expectations as JSON members, or nullopt when the file lacks
    // what the case needs.
    std::function<std::optional<std::string>(Image&, const Database&)> patch;
};

// The MSysACEs rows of the table with the highest Id move to the next Id no catalog row carries, as if
// that table had been dropped without its permission rows.
std::optional<std::string> orphan_permissions(Image& im, const Database& db) {
    const CatalogEntry* aces = find_table(db, "MSysACEs");
    if (!aces) return std::nullopt;
    auto def = db.table_def(*aces);
    if (!def) return std::nullopt;
    const Column* object = permission_object_column("MSysACEs", *def);
    if (!object || def->physical_indexes.size() != 1 ||
        def->physical_indexes.front().columns.front().column_number != object->number)
        return std::nullopt;
    auto cells = int_cells(db, im, *def, *object);
    if (!cells) return std::nullopt;
    std::int32_t table = 0;
    for (const IntCell& c : *cells)
        if (c.value > 0 && c.value < (1 << 24)) table = std::max(table, c.value);
    if (table == 0) return std::nullopt;
    const auto ids = catalog_ids(db.catalog());
    std::int32_t stale = table + 1;
    while (ids.count(stale)) ++stale;
    int rows = 0;
    for (const IntCell& c : *cells)
        if (c.value == table) {
            put_le32(im, c.at, static_cast<std::uint32_t>(stale));
            ++rows;
        }
    if (!retarget_index_keys(im, db, def->page, table, stale)) return std::nullopt;
    return "\"note\": \"MSysACEs.ObjectId\", \"dropped\": {\"table\": \"MSysACEs\", \"column\": \"ObjectId\", \"value\": " +
           std::to_string(stale) + ", \"rows\": " + std::to_string(rows) + "}";
}

// The first row of MSysNavPaneGroupToObjects names a table Id no catalog row carries instead of its object:
// with `taken`, one a table of the output takes; otherwise one beyond every page of the file.
std::optional<std::string> stale_navigation_id(Image& im, const Database& db, bool taken) {
    const CatalogEntry* nav = find_table(db, "MSysNavPaneGroupToObjects");
    if (!nav) return std::nullopt;
    auto def = db.table_def(*nav);
    if (!def) return std::nullopt;
    const Column* object = def->find_column("ObjectID");
    if (!object) return std::nullopt;
    auto cells = int_cells(db, im, *def, *object);
    auto after = ids_after_compaction(db);
    if (!cells || cells->empty() || !after) return std::nullopt;
    const auto ids = catalog_ids(db.catalog());
    std::int32_t stale = 0;
    if (taken) {
        for (std::int32_t id : *after)
            if (!ids.count(id)) {
                stale = id;
                break;
            }
    } else {
        stale = static_cast<std::int32_t>(db.pages().page_count()) + 5;  // beyond every Id of the output
    }
    if (stale == 0 || ids.count(stale)) return std::nullopt;
    put_le32(im, cells->front().at, static_cast<std::uint32_t>(stale));
    const std::int32_t expected = taken ? (stale | (1 << 23)) : stale;
    return std::string(taken ? "\"note\": \"MSysNavPaneGroupToObjects.ObjectID\", " : "") +
           "\"ids\": {\"table\": \"MSysNavPaneGroupToObjects\", \"column\": \"ObjectID\", \"before\": " +
           std::to_string(stale) + ", \"after\": " + std::to_string(expected) + "}";
}

// The inline global map's window moves beyond the end of the file, every bit set (free).
std::optional<std::string> global_window_beyond_end(Image& im, const Database& db) {
    const Layout& L = *db.pages().format().layout;
    auto [start, end] = global_map_row(im, L);
    if (im[start] != 0 || end - start < 6) return std::nullopt;
    put_le32(im, start + 1, (db.pages().page_count() + 64) & ~7u);
    std::fill(im.begin() + static_cast<std::ptrdiff_t>(start + 5), im.begin() + static_cast<std::ptrdiff_t>(end), 0xFF);
    return std::string("\"note\": \"pages are marked in use but nothing reaches them\"");
}

// The inline global map becomes a reference map of as many slots as the row holds. With `bitmap_in_file`,
// slot 0 names a usage-map page added at the end of the file carrying the same free pages (the added page
// in use, every page past it free) and slot 1 a page beyond the end; otherwise slot 0 names a page beyond
// the end.
std::optional<std::string> global_reference_map(Image& im, const Database& db, bool bitmap_in_file) {
    const Layout& L = *db.pages().format().layout;
    auto [start, end] = global_map_row(im, L);
    if (im[start] != 0 || le32(im, start + 1) != 0 || (end - start - 1) / 4 < 2) return std::nullopt;
    const std::uint32_t pages = db.pages().page_count();
    const std::vector<std::uint8_t> inline_bits(im.begin() + static_cast<std::ptrdiff_t>(start + 5),
                                                im.begin() + static_cast<std::ptrdiff_t>(end));
    std::fill(im.begin() + static_cast<std::ptrdiff_t>(start), im.begin() + static_cast<std::ptrdiff_t>(end), 0);
    im[start] = 1;
    const std::string note = "\"note\": \"the global map names page " + std::to_string(pages + 1000) + "\"";
    if (!bitmap_in_file) {
        put_le32(im, start + 1, pages + 1000);
        return note;
    }
    put_le32(im, start + 1, pages);
    put_le32(im, start + 5, pages + 1000);
    Image bitmap(L.page_size, 0);
    bitmap[0] = kUsageMapPage;
    bitmap[1] = 0x01;
    for (std::uint64_t p = 0; p < std::uint64_t{L.page_size - 4} * 8; ++p) {
        const bool free = p < pages ? (p / 8 < inline_bits.size() && ((inline_bits[p / 8] >> (p % 8)) & 1)) : p > pages;
        if (free) bitmap[4 + p / 8] = static_cast<std::uint8_t>(bitmap[4 + p / 8] | (1u << (p % 8)));
    }
    im.insert(im.end(), bitmap.begin(), bitmap.end());
    return note;
}

int run(const fs::path& corpus, const fs::path& out) {
    const char* const jet4 = "mdb-reader/V2003/numeric.mdb";
    const char* const ace12 = "mdb-reader/V2007/test.accdb";
    const std::vector<Fixture> fixtures{
        {"permission rows of a dropped table", jet4, orphan_permissions},
        {"a stale table Id an output table would take", ace12,
         [](Image& im, const Database& db) { return stale_navigation_id(im, db, true); }},
        {"a stale table Id no output table takes", ace12,
         [](Image& im, const Database& db) { return stale_navigation_id(im, db, false); }},
        {"an inline global map whose window lies beyond the end of the file", jet4, global_window_beyond_end},
        {"a reference global map, one slot naming a page beyond the end", ace12,
         [](Image& im, const Database& db) { return global_reference_map(im, db, true); }},
        {"a reference global map whose only bitmap page lies beyond the end", jet4,
         [](Image& im, const Database& db) { return global_reference_map(im, db, false); }},
    };
    int failed = 0;
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        const Fixture& f = fixtures[i];
        const fs::path source = corpus / f.source;
        auto db = Database::open(source);
        Image image = load(source);
        std::optional<std::string> expect;
        if (db && !image.empty()) expect = f.patch(image, *db);
        const fs::path file = out / ("case" + std::to_string(i) + source.extension().string());
        if (!expect || !save(file, image)) {
            std::cerr << f.name << ": " << f.source << " lacks what the case patches\n";
            ++failed;
            continue;
        }
        std::cout << "{\"case\": " << json_text(f.name) << ", \"source\": " << json_text(f.source)
                  << ", \"file\": " << json_text(file.string()) << ", " << *expect << "}\n";
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace ordovane::engine

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: leftover_fixtures CORPUS_DIR OUT_DIR\n";
        return 2;
    }
    return ordovane::engine::run(argv[1], argv[2]);
}
