// Damaged files: copies of small corpus files, damaged in memory and written to a temporary folder. Each
// must give a clear error (or check findings), never a crash, a hang or a clean bill of health; given to
// compaction, a clean damaged error and no output.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/check.h"
#include "engine/compact/compact.h"
#include "engine/database.h"
#include "engine/table_scan.h"
#include "engine/structure/long_value.h"
#include "engine/page_source.h"
#include "engine/structure/table_def.h"

namespace ordovane::engine {
namespace {

namespace fs = std::filesystem;
using Image = std::vector<std::uint8_t>;

std::string corpus(const std::string& rel) { return std::string(ORDOVANE_CORPUS_DIR) + "/" + rel; }

Image load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "ordovane-bad-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Opens, checks and reads every table of `path`. Returns what went wrong, empty if nothing did.
std::vector<std::string> problems_of(const fs::path& path) {
    std::vector<std::string> out;
    auto db = Database::open(path);
    if (!db) return {db.error().message};
    auto report = check_file(db->pages());
    if (!report) return {report.error().message};
    out = report->damage;
    for (const CatalogEntry* t : db->user_tables()) {
        auto def = db->table_def(*t);
        if (!def) {
            out.push_back(def.error().message);
            continue;
        }
        Status s = db->for_each_row(*def, [&](RowPointer, const CrackedRow& row) -> Status {
            for (const Column& c : def->columns) {
                auto v = db->value(c, row);
                if (!v) return v.error();
            }
            return ok_status();
        });
        if (!s) out.push_back(s.error().message);
    }
    return out;
}

// Where things are in the file being damaged.
struct Places {
    std::uint32_t page_size = 0;
    std::uint32_t pages = 0;
    TableDef table;          // the first user table with an index
    std::size_t int_index = SIZE_MAX;  // of that table: an index whose first column is an integer
    std::uint32_t data_page = 0;
    RowPointer chain_row{};  // first row of a chained long value, if any
    RowPointer first_row{};  // the first row of `table`
    TableDef catalog;
    RowPointer shortest_catalog_row{};  // its slot, and its length and null-mask size
    std::size_t shortest_catalog_length = SIZE_MAX;
    std::size_t catalog_mask = 0;
};

std::optional<Places> find_places(const std::string& file) {
    auto db = Database::open(file);
    if (!db) return std::nullopt;
    Places p;
    p.page_size = db->pages().page_size();
    p.pages = db->pages().page_count();
    for (const CatalogEntry* t : db->user_tables()) {
        auto def = db->table_def(*t);
        if (!def) return std::nullopt;
        bool chain_found = false;
        Status s = db->for_each_row(*def, [&](RowPointer at, const CrackedRow& row) -> Status {
            if (p.data_page == 0 && !def->physical_indexes.empty()) p.data_page = at.page;
            for (const Column& c : def->columns) {
                if (chain_found || !is_long_value_type(c.type())) continue;
                auto f = row.field(c);
                if (!f || !f->has_value()) continue;
                auto ref = parse_long_value_ref(**f);
                if (ref && ref->storage == LongValueStorage::chained) {
                    p.chain_row = ref->first;
                    chain_found = true;
                }
            }
            return ok_status();
        });
        if (!s) return std::nullopt;
        if (p.table.page == 0 && !def->physical_indexes.empty()) {
            p.table = *def;
            Status first = db->for_each_row(*def, [&](RowPointer at, const CrackedRow&) -> Status {
                if (p.first_row.page == 0) p.first_row = at;
                return ok_status();
            });
            if (!first) return std::nullopt;
        }
        if (p.table.page == def->page) {
            for (std::size_t i = 0; i < def->physical_indexes.size() && p.int_index == SIZE_MAX; ++i) {
                const auto& cols = def->physical_indexes[i].columns;
                if (cols.empty()) continue;
                for (const Column& c : def->columns)
                    if (c.number == cols[0].column_number && c.type() == ColumnType::int32) p.int_index = i;
            }
        }
    }
    if (p.table.page == 0) return std::nullopt;
    auto catalog = read_table_def(db->pages(), kCatalogTablePage);
    if (!catalog) return std::nullopt;
    p.catalog = *catalog;
    p.catalog_mask = (p.catalog.columns.size() + 7) / 8;
    Status rows = scan_table(db->pages(), p.catalog, [&](RowPointer at, Bytes row) -> Status {
        if (row.size() < p.shortest_catalog_length) {
            p.shortest_catalog_length = row.size();
            p.shortest_catalog_row = at;
        }
        return ok_status();
    });
    if (!rows) return std::nullopt;
    return p;
}

std::size_t field_position(const Places& p, PointerKind kind) {
    for (const PointerField& f : p.table.pointers) {
        if (f.kind != kind) continue;
        TdefByteLocation at = p.table.locate(f.logical_offset, p.page_size);
        return std::size_t{at.page} * p.page_size + at.offset;
    }
    return 0;
}

struct DamageCase {
    const char* name;
    const char* file;
    const char* expect;  // part of the message that names the damage
    // Damages the image; returns false when the file lacks what the case needs.
    std::function<bool(Image&, const Places&)> damage;
};

class BadInput : public ::testing::TestWithParam<DamageCase> {};

TEST_P(BadInput, GivesAClearErrorWithoutCrashing) {
    const auto& c = GetParam();
    const std::string source = corpus(c.file);
    Image image = load(source);
    ASSERT_FALSE(image.empty()) << source;
    auto places = find_places(source);
    ASSERT_TRUE(places) << "the undamaged file does not read: " << source;
    ASSERT_TRUE(problems_of(source).empty()) << "the undamaged file has findings";
    ASSERT_TRUE(c.damage(image, *places)) << "the file lacks what this case damages";

    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const fs::path damaged = dir.path() / "damaged.mdb";
    {
        std::ofstream out(damaged, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    auto problems = problems_of(damaged);
    ASSERT_FALSE(problems.empty()) << "damage went unnoticed";
    bool named = false;
    for (const auto& p : problems) named = named || p.find(c.expect) != std::string::npos;
    EXPECT_TRUE(named) << "no problem mentions \"" << c.expect << "\"; first: " << problems[0];
}

void truncate_to(Image& im, std::size_t size) { im.resize(std::min(size, im.size())); }
void put32(Image& im, std::size_t at, std::uint32_t v) { put_le32(im, at, v); }

const char* const kJet4 = "mdb-reader/password/V2003_no-password.mdb";
const char* const kJet3 = "mdb-reader/creation-date/V1997.mdb";
const char* const kMemo = "mdb-reader/V2016/longtext.accdb";

INSTANTIATE_TEST_SUITE_P(
    Files, BadInput,
    ::testing::Values(
        DamageCase{"Empty", kJet4, "too short", [](Image& im, const Places&) { return truncate_to(im, 0), true; }},
        DamageCase{"TruncatedInHeader", kJet4, "shorter than two pages", [](Image& im, const Places&) { return truncate_to(im, 100), true; }},
        DamageCase{"TruncatedAfterHeaderPage", kJet4, "shorter than two pages",
                   [](Image& im, const Places& p) { return truncate_to(im, p.page_size + 10), true; }},
        DamageCase{"TruncatedToHalf", kJet4, "ends inside a page", [](Image& im, const Places&) { return truncate_to(im, im.size() / 2), true; }},
        DamageCase{"LastPageMissing", kJet3, "beyond the end of the file",
                   [](Image& im, const Places& p) { return truncate_to(im, im.size() - p.page_size), true; }},
        DamageCase{"TruncatedMidPage", kJet3, "ends inside a page", [](Image& im, const Places&) { return truncate_to(im, im.size() - 7), true; }},
        DamageCase{"CatalogDefinitionIsDataPage", kJet4, "catalog",
                   [](Image& im, const Places& p) { return im[2 * std::size_t{p.page_size}] = 0x01, true; }},
        DamageCase{"IndexRootIsDataPage", kJet3, "not an index page",
                   [](Image& im, const Places& p) {
                       im[std::size_t{p.table.physical_indexes[0].root_page} * p.page_size] = 0x01;
                       return true;
                   }},
        DamageCase{"DataPageIsIndexLeaf", kJet4, "should be a data page",
                   [](Image& im, const Places& p) {
                       im[std::size_t{p.data_page} * p.page_size] = 0x04;
                       return p.data_page != 0;
                   }},
        DamageCase{"OwnedMapOutOfRange", kJet4, "outside the file",
                   [](Image& im, const Places& p) {
                       const std::size_t at = field_position(p, PointerKind::owned_map);
                       put32(im, at, 0xFFFFFF00u);
                       return at != 0;
                   }},
        DamageCase{"IndexRootOutOfRange", kJet3, "outside the file",
                   [](Image& im, const Places& p) {
                       const std::size_t at = field_position(p, PointerKind::index_root);
                       put32(im, at, p.pages + 5);
                       return at != 0;
                   }},
        DamageCase{"DefinitionChainLoops", kJet4, "cycle",
                   [](Image& im, const Places& p) {
                       put32(im, std::size_t{p.table.page} * p.page_size + 4, p.table.page);
                       return true;
                   }},
        // A chain longer than those searched page by page for a cycle, which loops back into itself.
        DamageCase{"LongDefinitionChainLoops", kJet4, "cycle",
                   [](Image& im, const Places& p) {
                       constexpr std::uint32_t kPages = 40;
                       const auto first = static_cast<std::uint32_t>(im.size() / p.page_size);
                       im.resize(im.size() + std::size_t{kPages} * p.page_size, 0);
                       for (std::uint32_t k = 0; k < kPages; ++k) {
                           const std::size_t at = std::size_t{first + k} * p.page_size;
                           im[at] = 0x02;
                           im[at + 1] = 0x01;
                           put32(im, at + 4, k + 1 < kPages ? first + k + 1 : first + 25);
                       }
                       put32(im, std::size_t{p.table.page} * p.page_size + 4, first);
                       return true;
                   }},
        DamageCase{"IntegerIndexKeyChanged", "mdbtestdata/nwind.mdb", "does not match",
                   [](Image& im, const Places& p) {
                       // The last key byte of the root leaf's first entry (just before its row pointer).
                       if (p.int_index == SIZE_MAX) return false;
                       const std::size_t page =
                           std::size_t{p.table.physical_indexes[p.int_index].root_page} * p.page_size;
                       if (im[page] != 0x04) return false;
                       std::size_t end = 0;
                       for (std::size_t bit = 0; bit < 226 * 8 && end == 0; ++bit)
                           if (im[page + 22 + bit / 8] & (1u << (bit % 8))) end = bit;
                       if (end < 6) return false;
                       im[page + 0xF8 + end - 5] ^= 0x01;
                       return true;
                   }},
        DamageCase{"LongValueCycle", kMemo, "loops",
                   [](Image& im, const Places& p) {
                       if (p.chain_row.page == 0) return false;
                       // Point the chain's first row at itself.
                       const std::size_t page = std::size_t{p.chain_row.page} * p.page_size;
                       const std::size_t slot = page + 14 + 2u * p.chain_row.row;
                       const std::size_t start = le16(im, slot) & 0x1FFF;
                       write_rp_le(im, page + start, p.chain_row);
                       return true;
                   }},
        DamageCase{"RandomBytes", kJet4, "not an Access database",
                   [](Image& im, const Places&) {
                       std::mt19937 rng(42);
                       for (auto& b : im) b = static_cast<std::uint8_t>(rng());
                       return true;
                   }},
        DamageCase{"RandomPagesAfterHeader", kJet4, "catalog",
                   [](Image& im, const Places& p) {
                       std::mt19937 rng(7);
                       for (std::size_t i = p.page_size; i < im.size(); ++i) im[i] = static_cast<std::uint8_t>(rng());
                       return true;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Compaction of damaged files: every case ends in Errc::damaged naming the damage, and no output.
class BadInputCompaction : public ::testing::TestWithParam<DamageCase> {};

TEST_P(BadInputCompaction, EndsInADamagedErrorWithoutOutput) {
    const auto& c = GetParam();
    const std::string source = corpus(c.file);
    Image image = load(source);
    ASSERT_FALSE(image.empty()) << source;
    auto places = find_places(source);
    ASSERT_TRUE(places) << "the undamaged file does not read: " << source;
    ASSERT_TRUE(c.damage(image, *places)) << "the file lacks what this case damages";

    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const fs::path damaged = dir.path() / "damaged.mdb";
    {
        std::ofstream out(damaged, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    const fs::path output = dir.path() / "out.mdb";
    auto result = compact::compact_database(damaged, output, {});
    ASSERT_FALSE(result) << "damage went unnoticed";
    EXPECT_EQ(result.error().code, Errc::damaged) << result.error().message;
    EXPECT_NE(result.error().message.find(c.expect), std::string::npos) << result.error().message;
    EXPECT_FALSE(fs::exists(output));
}

// The byte where a column block field of the catalog's definition is stored.
std::size_t catalog_column_field(const Places& p, const Column& c, std::size_t field) {
    const TdefByteLocation at = p.catalog.locate(static_cast<std::uint32_t>(c.block_offset + field), p.page_size);
    return std::size_t{at.page} * p.page_size + at.offset;
}

// The offset of a row slot's entry and of the row's first byte, on a Jet4 data page.
std::size_t slot_entry(const Places& p, RowPointer rp) { return std::size_t{rp.page} * p.page_size + 14 + 2u * rp.row; }
std::size_t row_start(const Image& im, const Places& p, RowPointer rp) {
    return std::size_t{rp.page} * p.page_size + (le16(im, slot_entry(p, rp)) & 0x1FFF);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputCompaction,
    ::testing::Values(
        // The catalog's Id column (a Long) declared 0 bytes long, placed where the shortest catalog row's
        // null mask starts: the four bytes of an Id there run past the row's end.
        DamageCase{"CatalogIdDeclaredEmptyAtRowEnd", kJet4, "lies outside the fixed part of its row",
                   [](Image& im, const Places& p) {
                       const Column* id = p.catalog.find_column("Id");
                       if (!id || !id->fixed() || p.shortest_catalog_length == SIZE_MAX) return false;
                       const Layout& l = jet4_layout();
                       const std::size_t at_mask = p.shortest_catalog_length - p.catalog_mask - l.row_column_count_size;
                       put_le16(im, catalog_column_field(p, *id, l.col_length), 0);
                       put_le16(im, catalog_column_field(p, *id, l.col_fixed_offset), static_cast<std::uint16_t>(at_mask));
                       return true;
                   }},
        // A row made an overflow row that points at itself.
        DamageCase{"OverflowRowPointsAtItself", kJet4, "overflow rows",
                   [](Image& im, const Places& p) {
                       if (p.first_row.page == 0) return false;
                       const std::size_t entry = slot_entry(p, p.first_row);
                       put_le16(im, entry, static_cast<std::uint16_t>(le16(im, entry) | 0x4000));
                       write_rp_le(im, row_start(im, p, p.first_row), p.first_row);
                       return true;
                   }},
        DamageCase{"LongValueCycle", kMemo, "loops",
                   [](Image& im, const Places& p) {
                       if (p.chain_row.page == 0) return false;
                       write_rp_le(im, row_start(im, p, p.chain_row), p.chain_row);
                       return true;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BadInputFifo, IsRefusedWithoutHanging) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const fs::path fifo = dir.path() / "pipe.mdb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto result = std::async(std::launch::async, [&] { return problems_of(fifo); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::ofstream unblock(fifo);  // lets a blocked open return so the test can end
        FAIL() << "opening a FIFO hangs";
    }
    auto problems = result.get();
    ASSERT_FALSE(problems.empty());
    EXPECT_FALSE(problems[0].empty());
}

}  // namespace
}  // namespace ordovane::engine
