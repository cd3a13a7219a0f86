// The pointer inventory on every corpus file that opens without a password: each class of stored
// pointer is found, names what its class says, sits where the general table-definition reader also
// records a pointer, and after shifting every recorded pointer by +k or -k a fresh parse sees only
// shifted values (no pointer the parser reads was left out of the inventory).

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
#include "engine/inventory.h"
#include "engine/page_source.h"
#include "engine/table_def.h"

namespace {

namespace fs = std::filesystem;
using namespace ordovane::engine;

// Corpus files without encryption or password, from MANIFEST.tsv.
std::vector<std::string> open_corpus_files() {
    std::vector<std::string> out;
    // Files marked jet-rc4 stay in although they are encrypted, as long as their password is
    // empty; other encryption is left out.
    for (const auto& row : ordovane::engine::testing::read_corpus_manifest(ORDOVANE_CORPUS_DIR))
        if (row.password.empty() && (row.encryption.empty() || row.encryption == "jet-rc4")) out.push_back(row.file);
    return out;
}

// The offset counts within t.logical, the bytes of the whole definition, and not within a single
// database page.
std::uint32_t value_of(const TableLayout& t, const TdefPointerField& f) {
    return le32(t.logical, f.offset);
}

// A row pointer holds the page in its upper 24 bits and the row in the low 8: 0x00012C05 is page
// 300, row 5. The two kinds excluded here are plain page numbers.
bool is_row_pointer(TdefPointer kind) { return kind != TdefPointer::index_root && kind != TdefPointer::related_table; }

// Every parsed pointer value of a layout, by (kind, owner, position among equals).
std::multimap<std::pair<int, int>, std::uint32_t> parsed_values(const TableLayout& t) {
    // The first number of a key is local to this test, not a TdefPointer value: 3 (index root) and
    // 4 (related table) are plain page numbers, the rest packed row pointers. The shift test
    // depends on this numbering.
    std::multimap<std::pair<int, int>, std::uint32_t> v;
    auto rp = [](RowPointer p) { return (p.page << 8) | p.row; };
    v.emplace(std::pair{0, 0}, rp(t.owned_map));
    v.emplace(std::pair{1, 0}, rp(t.free_map));
    for (std::size_t i = 0; i < t.indexes.size(); ++i) {
        v.emplace(std::pair{2, static_cast<int>(i)}, rp(t.indexes[i].map));
        v.emplace(std::pair{3, static_cast<int>(i)}, t.indexes[i].root);
    }
    // Absent pointers are left out. The shift leaves zeros alone, so the same ones are missing
    // before and after and the two maps keep equal sizes.
    for (std::size_t i = 0; i < t.related_tables.size(); ++i)
        if (t.related_tables[i] != 0) v.emplace(std::pair{4, static_cast<int>(i)}, t.related_tables[i]);
    for (const auto& m : t.long_value_maps) {
        v.emplace(std::pair{5, m.column}, rp(m.owned));
        if (m.free.page != 0) v.emplace(std::pair{6, m.column}, rp(m.free));
    }
    return v;
}

// For each table, takes every inventoried pointer, compares its offset with those of
// read_table_def, then reads the page it names and checks that the page fits the pointer's class.
TEST(PointerInventory, EveryClassIsFoundAndNamesWhatItsClassSays) {
    std::map<TdefPointer, int> found;
    for (const auto& name : open_corpus_files()) {
        SCOPED_TRACE(name);
        auto src = PageSource::open(fs::path(ORDOVANE_CORPUS_DIR) / name);
        ASSERT_TRUE(src) << src.error().message;
        auto catalog = read_catalog(**src);
        ASSERT_TRUE(catalog) << catalog.error().message;
        // The catalog's own table is checked whether or not the catalog lists it, and the set
        // keeps it from being visited twice.
        std::set<std::uint32_t> tables{kCatalogTablePage};
        for (const auto& e : *catalog)
            if (e.is_local_table()) tables.insert(e.table_page());
        std::vector<std::uint8_t> page((*src)->page_size());
        for (std::uint32_t tp : tables) {
            auto t = read_table_layout(**src, tp);
            ASSERT_TRUE(t) << t.error().message;
            // Links between definition pages are counted from the number of pages, since a
            // definition on more than one page must have such a link.
            if (t->pages.size() > 1) ++found[TdefPointer::tdef_next];
            auto def = read_table_def(**src, tp);
            ASSERT_TRUE(def) << def.error().message;
            // The links between definition pages are left out, as they are counted separately
            // above.
            std::set<std::uint32_t> reader_offsets;
            for (const auto& f : def->pointers)
                if (f.kind != PointerKind::tdef_next) reader_offsets.insert(f.logical_offset);
            for (const auto& f : t->pointers) {
                const std::uint32_t v = value_of(*t, f);
                const std::uint32_t target = is_row_pointer(f.kind) ? v >> 8 : v;
                // A zero here means the column has no such map. It is skipped before the count, so
                // found tells of real pointers.
                if (f.kind == TdefPointer::lval_free_map && v == 0) continue;
                // The general reader records a pointer at the same place.
                EXPECT_TRUE(reader_offsets.count(static_cast<std::uint32_t>(f.offset)))
                    << tdef_pointer_name(f.kind) << " at " << f.offset << " of table " << tp;
                // Has to be an assertion: the page is read next, and a number past the end would
                // make the checks after it pointless.
                ASSERT_LT(target, (*src)->page_count()) << tdef_pointer_name(f.kind);
                ASSERT_TRUE((*src)->read(target, page));
                switch (f.kind) {
                case TdefPointer::index_root:
                    EXPECT_TRUE(page[0] == 0x03 || page[0] == 0x04) << "root of table " << tp;
                    // The index page names its owning table, so a root that belongs to another
                    // table fails here.
                    EXPECT_EQ(le32(page, 4), tp);
                    break;
                case TdefPointer::related_table:
                    EXPECT_EQ(page[0], 0x02) << "related table of table " << tp;
                    EXPECT_TRUE(tables.count(target));
                    break;
                default:  // usage-map rows live on host pages: data pages owned by no table
                    EXPECT_EQ(page[0], 0x01) << tdef_pointer_name(f.kind) << " of table " << tp;
                    EXPECT_EQ(le32(page, 4), 0u) << tdef_pointer_name(f.kind) << " of table " << tp;
                    // The low byte is the row number, which must lie below the row count of the
                    // host page.
                    EXPECT_LT(v & 0xFF, le16(page, (*src)->format().layout->data_row_count));
                }
                ++found[f.kind];
            }
        }
    }
    // A class that does not occur in the corpus would have passed the checks above untested.
    for (TdefPointer kind : {TdefPointer::tdef_next, TdefPointer::owned_map, TdefPointer::free_map, TdefPointer::index_map,
                             TdefPointer::index_root, TdefPointer::related_table, TdefPointer::lval_owned_map,
                             TdefPointer::lval_free_map})
        EXPECT_GT(found[kind], 0) << "no " << tdef_pointer_name(kind) << " in the corpus";
}

class ShiftedPointers : public ::testing::TestWithParam<int> {};

// Shifts the inventoried pointers in a copy of the definition, parses the copy afresh and compares
// value by value. A pointer the parser reads but the inventory lacks keeps its old value and fails
// the comparison.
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
            auto t = read_table_layout(**src, e.table_page());
            ASSERT_TRUE(t);
            std::vector<std::uint8_t> shifted = t->logical;
            for (const auto& f : t->pointers) {
                std::uint32_t v = le32(shifted, f.offset);
                if (v == 0) continue;  // "none" stays none
                // Row pointers move by whole pages and keep their row: with k = 5, 0x00012C05
                // becomes 0x00013105, page 305, row 5. A negative k works through unsigned
                // wraparound: -3 gives 0x00012905, page 297, row 5.
                const std::uint32_t step = is_row_pointer(f.kind) ? static_cast<std::uint32_t>(k) << 8 : static_cast<std::uint32_t>(k);
                put_le32(shifted, f.offset, v + step);
            }
            auto again = parse_table_layout(shifted, (*src)->format(), t->tdef_page);
            ASSERT_TRUE(again) << again.error().message;
            auto before = parsed_values(*t);
            auto after = parsed_values(*again);
            // The loop below moves through both maps in step and tests just one end, so the sizes
            // must match first.
            ASSERT_EQ(before.size(), after.size());
            for (auto a = before.begin(), b = after.begin(); a != before.end(); ++a, ++b) {
                ASSERT_EQ(a->first, b->first);
                // Kinds 3 and 4 of parsed_values are plain page numbers and move by k; the others
                // carry the page above the row byte.
                const std::uint32_t step = (a->first.first == 3 || a->first.first == 4) ? static_cast<std::uint32_t>(k)
                                                                                         : static_cast<std::uint32_t>(k) << 8;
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
    // Guards against a run that passes because hardly any table was looked at.
    EXPECT_GT(tables_seen, 100);
}

INSTANTIATE_TEST_SUITE_P(PlusAndMinus, ShiftedPointers, ::testing::Values(5, -3));

}  // namespace
