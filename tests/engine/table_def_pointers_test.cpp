// The pointer fields a table definition records, on every corpus file that opens without a password:
// each class of stored pointer is found and names what its class says, and after the builder shifts every
// recorded pointer by +k or -k a fresh parse sees only shifted values (no pointer the parser reads was
// left out of the records compaction rewrites).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_manifest.h"
#include "engine/catalog.h"
#include "engine/page_source.h"
#include "engine/structure/data_page.h"
#include "engine/structure/table_def.h"
#include "engine/structure/table_def_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace ordovane::engine;

// Corpus files without encryption or password, from MANIFEST.tsv.
std::vector<std::string> open_corpus_files() {
    std::vector<std::string> out;
    // A row marked "jet-rc4" stays in as long as it lists no password, because both tests open the
    // files without passing one and assert that this succeeds.
    for (const auto& row : ordovane::engine::testing::read_corpus_manifest(ORDOVANE_CORPUS_DIR))
        if (row.password.empty() && (row.encryption.empty() || row.encryption == "jet-rc4")) out.push_back(row.file);
    return out;
}

// Row pointers pack the page above an 8-bit row number, while index roots and related tables are
// bare page numbers. A tdef_next field would also answer true here, so callers drop it with
// rewritten() first.
bool is_row_pointer(PointerKind kind) { return kind != PointerKind::index_root && kind != PointerKind::related_table; }

const char* kind_name(PointerKind kind) {
    switch (kind) {
    case PointerKind::tdef_next: return "definition continuation";
    case PointerKind::owned_map: return "owned-pages map";
    case PointerKind::free_map: return "free-space map";
    case PointerKind::index_map: return "index map";
    case PointerKind::index_root: return "index root";
    case PointerKind::related_table: return "related table";
    case PointerKind::lval_owned_map: return "long-value owned map";
    case PointerKind::lval_free_map: return "long-value free map";
    }
    return "pointer";
}

// The pointer fields compaction rewrites: all but the chain's own links and the related-table field of
// logical indexes that are no foreign keys.
bool rewritten(const TableDef& t, const PointerField& f) {
    if (f.kind == PointerKind::tdef_next) return false;
    // The owner of a related-table field is a position in logical_indexes; at() throws if that
    // position is out of range.
    if (f.kind == PointerKind::related_table) return t.logical_indexes.at(f.owner).foreign_key();
    return true;
}

// Every parsed pointer value of a definition, by (kind, owner, position among equals).
std::multimap<std::pair<int, int>, std::uint32_t> parsed_values(const TableDef& t) {
    // The first number of each key is a code local to this function, not a PointerKind value.
    // Codes 3 and 4 hold bare page numbers and the rest hold packed row pointers, which the shift
    // test relies on when it picks its step.
    std::multimap<std::pair<int, int>, std::uint32_t> v;
    // Page 26 (0x1A), row 3 becomes 0x1A03, the same layout the recorded field values have.
    auto rp = [](RowPointer p) { return (p.page << 8) | p.row; };
    v.emplace(std::pair{0, 0}, rp(t.owned_map));
    v.emplace(std::pair{1, 0}, rp(t.free_map));
    for (std::size_t i = 0; i < t.physical_indexes.size(); ++i) {
        v.emplace(std::pair{2, static_cast<int>(i)}, rp(t.physical_indexes[i].usage_map));
        v.emplace(std::pair{3, static_cast<int>(i)}, t.physical_indexes[i].root_page);
    }
    // This is the same foreign-key condition as in rewritten(), so a field the builder is never
    // asked to shift is not expected to move.
    for (std::size_t i = 0; i < t.logical_indexes.size(); ++i)
        if (t.logical_indexes[i].foreign_key()) v.emplace(std::pair{4, static_cast<int>(i)}, t.logical_indexes[i].related_table_page);
    for (const auto& m : t.long_value_maps) {
        v.emplace(std::pair{5, m.column_number}, rp(m.owned_map));
        // A free map on page 0 means there is none, so it gets no entry.
        if (m.free_map.page != 0) v.emplace(std::pair{6, m.column_number}, rp(m.free_map));
    }
    return v;
}

TEST(TableDefPointers, EveryClassIsFoundAndNamesWhatItsClassSays) {
    std::map<PointerKind, int> found;
    for (const auto& name : open_corpus_files()) {
        SCOPED_TRACE(name);
        auto src = PageSource::open(fs::path(ORDOVANE_CORPUS_DIR) / name);
        ASSERT_TRUE(src) << src.error().message;
        auto catalog = read_catalog(**src);
        ASSERT_TRUE(catalog) << catalog.error().message;
        // The catalog table's own page is seeded so that its definition is checked too; the set
        // also removes duplicates and later answers whether a related table is a known one.
        std::set<std::uint32_t> tables{kCatalogTablePage};
        for (const auto& e : *catalog)
            if (e.is_local_table()) tables.insert(e.table_page());
        std::vector<std::uint8_t> page((*src)->page_size());
        for (std::uint32_t tp : tables) {
            auto t = read_table_def(**src, tp);
            ASSERT_TRUE(t) << t.error().message;
            // Continuation links are counted from the chain length, since rewritten() filters
            // their fields out of the loop below and the final check still needs to see this
            // class.
            if (t->pages.size() > 1) ++found[PointerKind::tdef_next];
            for (const auto& f : t->pointers) {
                if (!rewritten(*t, f)) continue;
                const std::uint32_t v = f.value;
                // The offset counts from the start of the gathered definition bytes, not within a
                // single page of the chain.
                EXPECT_EQ(le32(t->bytes, f.logical_offset), v) << kind_name(f.kind);
                const std::uint32_t target = is_row_pointer(f.kind) ? v >> 8 : v;
                // An absent free map would otherwise be followed to page 0. Skipping it here also
                // keeps it out of the tally, so the class counts as found only through a real map.
                if (f.kind == PointerKind::lval_free_map && v == 0) continue;
                ASSERT_LT(target, (*src)->page_count()) << kind_name(f.kind);
                ASSERT_TRUE((*src)->read(target, page));
                switch (f.kind) {
                case PointerKind::index_root:
                    EXPECT_TRUE(page[0] == 0x03 || page[0] == 0x04) << "root of table " << tp;
                    // An index page names its owning table at offset 4, so a root that belongs to
                    // another table's index is caught even when its page type is right.
                    EXPECT_EQ(le32(page, 4), tp);
                    break;
                case PointerKind::related_table:
                    EXPECT_EQ(page[0], 0x02) << "related table of table " << tp;
                    // The page type alone would accept any definition page; the target must also
                    // be the catalog table or a local table listed in this file.
                    EXPECT_TRUE(tables.count(target));
                    break;
                default:  // usage-map rows live on host pages: data pages owned by no table
                    EXPECT_EQ(page[0], 0x01) << kind_name(f.kind) << " of table " << tp;
                    EXPECT_EQ(le32(page, 4), 0u) << kind_name(f.kind) << " of table " << tp;
                    // Rows count from zero, so the low byte must be strictly below the page's row
                    // count.
                    EXPECT_LT(v & 0xFF, le16(page, (*src)->format().layout->data_row_count));
                }
                ++found[f.kind];
            }
        }
    }
    // Without this check a class missing from the corpus would pass unnoticed, because the checks
    // above run only for pointers that exist.
    for (PointerKind kind : {PointerKind::tdef_next, PointerKind::owned_map, PointerKind::free_map, PointerKind::index_map,
                             PointerKind::index_root, PointerKind::related_table, PointerKind::lval_owned_map,
                             PointerKind::lval_free_map})
        EXPECT_GT(found[kind], 0) << "no " << kind_name(kind) << " in the corpus";
}

class ShiftedPointers : public ::testing::TestWithParam<int> {};

// Each definition is shifted in memory only: the builder changes the recorded fields, the chain is
// laid out and parsed again, and the two parses are compared value by value. A pointer the parser
// reads but did not record keeps its old number and fails.
TEST_P(ShiftedPointers, LeaveNoStaleNumberAfterReparsing) {
    const int k = GetParam();
    int tables_seen = 0;
    for (const auto& name : open_corpus_files()) {
        SCOPED_TRACE(name);
        auto src = PageSource::open(fs::path(ORDOVANE_CORPUS_DIR) / name);
        ASSERT_TRUE(src);
        auto catalog = read_catalog(**src);
        ASSERT_TRUE(catalog);
        for (const auto& e : *catalog) {
            if (!e.is_local_table()) continue;
            auto t = read_table_def(**src, e.table_page());
            ASSERT_TRUE(t);
            TableDefBuilder builder(*t);
            for (const auto& f : t->pointers) {
                if (!rewritten(*t, f) || f.value == 0) continue;  // "none" stays none
                // Only the page part moves and the row byte is kept. A negative k works through
                // unsigned wraparound: page 26 with k = -3 gives 23.
                if (is_row_pointer(f.kind))
                    builder.set_row_pointer(f, RowPointer{(f.value >> 8) + static_cast<std::uint32_t>(k),
                                                          static_cast<std::uint8_t>(f.value & 0xFF)});
                else
                    builder.set_page(f, f.value + static_cast<std::uint32_t>(k));
            }
            // Laid back onto the chain's pages and gathered again, as read_table_def gathers them.
            const std::uint32_t ps = (*src)->page_size();
            std::vector<std::uint8_t> page(ps), shifted;
            for (std::size_t i = 0; i < t->pages.size(); ++i) {
                ASSERT_TRUE((*src)->read(t->pages[i], page));
                // The link to the next page is read from the original page and handed back, so the
                // chain's own links are not shifted.
                builder.fill_chain_page(i, le32(page, kTdefNextPage), page);
                // Continuation pages lose their header so that the definition's bytes join without
                // a gap, while the first page is kept whole. Offsets in the parse depend on this
                // and on going through the pages in chain order.
                shifted.insert(shifted.end(), page.begin() + static_cast<std::ptrdiff_t>(i == 0 ? 0 : kTdefContinuationHeader), page.end());
            }
            auto again = parse_table_def(shifted, (*src)->format(), (*src)->header().code_page, t->page);
            auto before = parsed_values(*t);
            auto after = parsed_values(*again);
            // The walk below tests only the first map's end, so equal sizes must be established
            // before it starts.
            ASSERT_EQ(before.size(), after.size());
            // Equal keys in a multimap keep their insertion order, so entries sharing a key are
            // still paired in the order they were parsed.
            for (auto a = before.begin(), b = after.begin(); a != before.end(); ++a, ++b) {
                ASSERT_EQ(a->first, b->first);
                // A packed pointer moves by k in its page bits: with k = 5 the step is 0x500 and
                // 0x1A03 becomes 0x1F03; with k = -3 the sum wraps to 0x1703. Bare page numbers
                // move by k itself.
                const std::uint32_t step = (a->first.first == 3 || a->first.first == 4) ? static_cast<std::uint32_t>(k)
                                                                                         : static_cast<std::uint32_t>(k) << 8;
                // Zero pointers were not given to the builder, so they must come back as zero
                // rather than as the step.
                if (a->second == 0) {
                    EXPECT_EQ(b->second, 0u);
                } else {
                    EXPECT_EQ(b->second, a->second + step) << "a stale pointer of kind " << a->first.first << " in table "
                                                           << e.name;
                }
            }
            ++tables_seen;
        }
    }
    // This guards against a pass that compared next to nothing, for instance if the catalogs
    // listed few local tables.
    EXPECT_GT(tables_seen, 100);
}

// One step goes up and one goes down, so the negative case also exercises the unsigned wraparound
// in the page arithmetic.
INSTANTIATE_TEST_SUITE_P(PlusAndMinus, ShiftedPointers, ::testing::Values(5, -3));

}  // namespace
