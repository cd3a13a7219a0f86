// One judgement of a file's health for `check` and compaction. Copies of corpus files, damaged in memory
// the way real damage looks: for each, the check's level and compaction's outcome agree (compaction takes
// ok and notes, refuses damage naming the check's first damage), and a refusal leaves no output.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/liveness.h"
#include "engine/compact/compact.h"
#include "engine/database.h"
#include "engine/structure/long_value.h"
#include "engine/structure/row.h"
#include "engine/structure/table_def.h"

namespace ordovane::engine {
namespace {

namespace fs = std::filesystem;
using Image = std::vector<std::uint8_t>;

std::string corpus(const std::string& rel) { return std::string(ORDOVANE_CORPUS_DIR) + "/" + rel; }

Image load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void save(const fs::path& path, const Image& image) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

// What the cases damage, found through the reader in the undamaged file.
struct UserTable {
    TableDef def;
    std::vector<RowPointer> rows;           // live rows, in page order
    std::vector<RowPointer> long_values;    // first rows of long values stored outside their row
};

struct Places {
    std::uint32_t page_size = 0;
    const Layout* layout = nullptr;
    std::vector<UserTable> tables;
    std::vector<std::uint32_t> dead_pages;  // reached from nothing

    const UserTable* table_where(const std::function<bool(const UserTable&)>& wanted) const {
        for (const UserTable& t : tables)
            if (wanted(t)) return &t;
        return nullptr;
    }
    std::size_t at(std::uint32_t page) const { return std::size_t{page} * page_size; }
};

std::optional<Places> find_places(const std::string& file) {
    auto db = Database::open(file);
    if (!db) return std::nullopt;
    Places p;
    p.page_size = db->pages().page_size();
    p.layout = db->pages().format().layout;
    for (const CatalogEntry* entry : db->user_tables()) {
        auto def = db->table_def(*entry);
        if (!def) return std::nullopt;
        UserTable t{*def, {}, {}};
        Status read = db->for_each_row(t.def, [&](RowPointer at, const CrackedRow& row) -> Status {
            t.rows.push_back(at);
            for (const Column& c : t.def.columns) {
                if (!is_long_value_type(c.type()) || c.calculated()) continue;
                auto f = row.field(c);
                if (!f || !*f) continue;
                auto ref = parse_long_value_ref(**f);
                if (ref && ref->storage != LongValueStorage::inline_data) t.long_values.push_back(ref->first);
            }
            return ok_status();
        });
        if (!read) return std::nullopt;
        p.tables.push_back(std::move(t));
    }
    auto live = compute_liveness(db->pages());
    if (!live) return std::nullopt;
    for (std::uint32_t page = 0; page < live->role.size(); ++page)
        if (!live->live(page)) p.dead_pages.push_back(page);
    return p;
}

// Sets or clears the bit of `page` in the inline usage map stored at `where`. False when that map is not
// inline or does not cover the page.
bool set_inline_map_bit(Image& im, const Places& p, RowPointer where, std::uint32_t page, bool on) {
    const std::size_t base = p.at(where.page);
    const std::size_t slot = base + p.layout->data_row_table + 2u * where.row;
    const std::size_t start = base + (le16(im, slot) & 0x1FFF);
    const std::size_t end = base + (where.row == 0 ? p.page_size : le16(im, slot - 2) & 0x1FFF);
    if (start + 5 > end || im[start] != 0) return false;
    const std::uint32_t first = le32(im, start + 1);
    if (page < first || start + 5 + (page - first) / 8 >= end) return false;
    const std::size_t byte = start + 5 + (page - first) / 8;
    const auto bit = static_cast<std::uint8_t>(1u << ((page - first) % 8));
    im[byte] = static_cast<std::uint8_t>(on ? im[byte] | bit : im[byte] & ~bit);
    return true;
}

void zero_page(Image& im, const Places& p, std::uint32_t page) {
    std::fill_n(im.begin() + static_cast<std::ptrdiff_t>(p.at(page)), p.page_size, std::uint8_t{0});
}

// Where a row starts in the file, from its page's slot table.
std::size_t row_start(const Image& im, const Places& p, RowPointer rp) {
    return p.at(rp.page) + (le16(im, p.at(rp.page) + p.layout->data_row_table + 2u * rp.row) & 0x1FFF);
}

// Makes the catalog row of a table a query's (Type 5), as if the Id of another kind of object were a page
// number. Picks the last table, the catalog and tables in relationships aside, whose Id a table of the output
// takes: compaction can neither keep nor move that Id without changing what it names.
bool retype_table_whose_id_is_taken(Image& im, const Places& p, const std::string& file) {
    auto db = Database::open(corpus(file));
    if (!db) return false;
    auto catalog_def = read_table_def(db->pages(), kCatalogTablePage);
    if (!catalog_def) return false;
    const Column* type = catalog_def->find_column("Type");
    std::vector<std::pair<const CatalogEntry*, TableDef>> tables;  // in page order
    for (const CatalogEntry& e : db->catalog()) {
        if (!e.is_local_table()) continue;
        auto def = read_table_def(db->pages(), e.table_page());
        if (!def) return false;
        tables.emplace_back(&e, std::move(*def));
    }
    std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.second.page < b.second.page; });
    auto related = [&](std::uint32_t page) {
        for (const auto& [e, def] : tables)
            for (const LogicalIndex& li : def.logical_indexes)
                if (li.foreign_key() && (def.page == page || li.related_table_page == page)) return true;
        return false;
    };
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        const auto& [entry, def] = *it;
        if (def.page == kCatalogTablePage || related(def.page)) continue;
        std::vector<std::uint32_t> chain;  // the definition pages of the other tables, numbered from 2
        for (const auto& [other, other_def] : tables)
            if (other != entry) chain.insert(chain.end(), other_def.pages.begin(), other_def.pages.end());
        std::sort(chain.begin(), chain.end());
        bool taken = false;
        for (const auto& [other, other_def] : tables)
            if (other != entry)
                taken = taken || 2 + std::lower_bound(chain.begin(), chain.end(), other_def.page) - chain.begin() ==
                                     static_cast<std::ptrdiff_t>(def.page);
        if (!taken) continue;
        const RowPointer where = entry->where;
        Status s = db->for_each_row(*catalog_def, [&](RowPointer rp, const CrackedRow& row) -> Status {
            if (rp.page != where.page || rp.row != where.row) return ok_status();
            auto field = row.field(*type);
            if (field && *field) put_le16(im, row_start(im, p, rp) + row.offset_of(**field), 5);
            return ok_status();
        });
        return s.ok();
    }
    return false;
}

struct HealthCase {
    const char* name;
    const char* file;
    Health expected;
    // Damages the image; false when the file lacks what the case needs.
    std::function<bool(Image&, const Places&)> damage;
    const char* first_damage = nullptr;  // words the check's first damage must hold, when the case names them
};

class CheckAndCompaction : public ::testing::TestWithParam<HealthCase> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ordovane-health-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_P(CheckAndCompaction, Agree) {
    const HealthCase& c = GetParam();
    const std::string source = corpus(c.file);
    Image image = load(source);
    ASSERT_FALSE(image.empty()) << source;
    auto places = find_places(source);
    ASSERT_TRUE(places) << "the undamaged file does not read: " << source;
    ASSERT_TRUE(c.damage(image, *places)) << "the file lacks what this case damages";
    const fs::path damaged = dir_ / ("copy" + fs::path(c.file).extension().string());
    save(damaged, image);

    auto src = PageSource::open(damaged);
    std::optional<CheckReport> report;
    if (src) {
        auto checked = check_file(**src);
        ASSERT_TRUE(checked.ok()) << checked.error().message;
        report = std::move(*checked);
        // The same judgement with the rows' scan shared out, a page a part: the damage lies in one part.
        auto shared = check_file(**src, nullptr, nullptr, RowScanSharing(4, 1));
        ASSERT_TRUE(shared.ok()) << shared.error().message;
        EXPECT_EQ(shared->damage, report->damage);
        EXPECT_EQ(shared->notes, report->notes);
    }
    // A file that does not open at all is damage for both commands.
    const Health health = report ? report->health() : Health::damage;
    EXPECT_EQ(health_name(health), std::string(health_name(c.expected)))
        << (report && !report->consistent() ? report->first_finding() : src ? "" : src.error().message);
    if (c.first_damage && report && !report->damage.empty()) {
        EXPECT_NE(report->damage.front().find(c.first_damage), std::string::npos) << report->damage.front();
    }

    const fs::path output = dir_ / ("out" + fs::path(c.file).extension().string());
    auto compacted = compact::compact_database(damaged, output, {});
    if (health == Health::damage) {
        ASSERT_FALSE(compacted.ok()) << "compaction took a file the check calls damaged";
        EXPECT_EQ(compacted.error().code, src ? Errc::damaged : src.error().code) << compacted.error().message;
        if (report) {
            EXPECT_NE(compacted.error().message.find(report->damage.front()), std::string::npos)
                << compacted.error().message;
            EXPECT_NE(compacted.error().message.find("needs repair"), std::string::npos) << compacted.error().message;
        }
        EXPECT_FALSE(fs::exists(output));
        std::vector<fs::path> left;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path() != damaged) left.push_back(e.path());
        EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
    } else {
        ASSERT_TRUE(compacted.ok()) << "compaction refused a file the check calls " << health_name(health) << ": "
                                    << compacted.error().message;
        EXPECT_TRUE(fs::exists(output));
    }
    // The same with the rows read ahead of the copy and both walks shared out: the same outcome, and for
    // a file taken, the same output.
    const fs::path shared_output = dir_ / ("shared" + fs::path(c.file).extension().string());
    compact::CompactOptions many;
    many.threads = 6;
    auto shared = compact::compact_database(damaged, shared_output, many);
    ASSERT_EQ(shared.ok(), compacted.ok()) << (shared ? "" : shared.error().message);
    if (!shared.ok()) {
        EXPECT_EQ(shared.error().code, compacted.error().code);
        EXPECT_EQ(shared.error().message, compacted.error().message);
        EXPECT_FALSE(fs::exists(shared_output));
    } else {
        EXPECT_EQ(load(shared_output), load(output));
    }
    EXPECT_EQ(load(damaged), image) << "the input was written to";
}

const char* const kNumeric = "mdb-reader/V2003/numeric.mdb";
const char* const kNwind = "mdbtestdata/nwind.mdb";
const char* const kLongText = "mdb-reader/V2016/longtext.accdb";
const char* const kAce14 = "mdb-reader/V2010/test.accdb";

INSTANTIATE_TEST_SUITE_P(
    Kinds, CheckAndCompaction,
    ::testing::Values(
        // Controls: sound files compact.
        HealthCase{"UndamagedJet4", kNumeric, Health::ok, [](Image&, const Places&) { return true; }},
        HealthCase{"UndamagedJet3", kNwind, Health::ok, [](Image&, const Places&) { return true; }},
        // Leftovers that lose nothing: notes, and compaction drops them.
        HealthCase{"FreePageMarkedInUse", kNumeric, Health::notes,
                   [](Image& im, const Places& p) {
                       for (std::uint32_t page : p.dead_pages)
                           if (set_inline_map_bit(im, p, RowPointer{1, 0}, page, false)) return true;
                       return false;
                   }},
        // An Id that names another object than a table but that a table of the output would take: neither
        // kept nor moved could it keep its meaning.
        HealthCase{"IdOfAnotherObjectTakenByAnOutputTable", kAce14, Health::damage,
                   [](Image& im, const Places& p) { return retype_table_whose_id_is_taken(im, p, kAce14); },
                   "would name a table after compaction"},
        // The only data page of a one-row table, zeroed: the row is gone, not the table empty.
        HealthCase{"ZeroedDataPageOfOneRowTable", kNumeric, Health::damage,
                   [](Image& im, const Places& p) {
                       const UserTable* t = p.table_where([](const UserTable& u) { return u.rows.size() == 1; });
                       if (!t) return false;
                       zero_page(im, p, t->rows.front().page);
                       return true;
                   }},
        // One data page in the middle of a table of many pages.
        HealthCase{"ZeroedDataPageOfManyRowTable", kNwind, Health::damage,
                   [](Image& im, const Places& p) {
                       const UserTable* t = p.table_where([](const UserTable& u) {
                           return u.rows.size() > 50 && u.rows.front().page != u.rows.back().page;
                       });
                       if (!t) return false;
                       zero_page(im, p, t->rows[t->rows.size() / 2].page);
                       return true;
                   }},
        HealthCase{"ZeroedLongValuePage", kLongText, Health::damage,
                   [](Image& im, const Places& p) {
                       const UserTable* t = p.table_where([](const UserTable& u) { return !u.long_values.empty(); });
                       if (!t) return false;
                       zero_page(im, p, t->long_values.front().page);
                       return true;
                   }},
        // A fixed column placed far beyond any row of its table.
        HealthCase{"WildFixedColumnOffset", kNumeric, Health::damage,
                   [](Image& im, const Places& p) {
                       for (const UserTable& t : p.tables) {
                           if (t.rows.empty()) continue;
                           for (const Column& c : t.def.columns) {
                               if (!c.fixed() || c.type() == ColumnType::boolean) continue;
                               const TdefByteLocation at = t.def.locate(
                                   static_cast<std::uint32_t>(c.block_offset + p.layout->col_fixed_offset), p.page_size);
                               put_le16(im, p.at(at.page) + at.offset, 0x3FF0);
                               return true;
                           }
                       }
                       return false;
                   }},
        // A Boolean (its value in the null mask, no bytes of its own) given a type no reader knows, which
        // reads its declared byte, another column's.
        HealthCase{"BooleanRetypedToAnUnknownType", kNwind, Health::damage,
                   [](Image& im, const Places& p) {
                       for (const UserTable& t : p.tables)
                           for (const Column& b : t.def.columns) {
                               if (b.type() != ColumnType::boolean || b.length == 0) continue;
                               const bool over_another = std::any_of(
                                   t.def.columns.begin(), t.def.columns.end(), [&](const Column& c) {
                                       return c.fixed() && c.type() != ColumnType::boolean && c.fixed_offset <= b.fixed_offset &&
                                              b.fixed_offset < c.fixed_offset + fixed_size(c);
                                   });
                               if (!over_another) continue;
                               const TdefByteLocation at = t.def.locate(
                                   static_cast<std::uint32_t>(b.block_offset + p.layout->col_type), p.page_size);
                               im[p.at(at.page) + at.offset] = 250;
                               return true;
                           }
                       return false;
                   },
                   "has a type no reader knows (250) and lies on the bytes of column"},
        // A row's offset pointing past the end of its page.
        HealthCase{"OutOfPageRowOffset", kNumeric, Health::damage,
                   [](Image& im, const Places& p) {
                       const UserTable* t = p.table_where([](const UserTable& u) { return !u.rows.empty(); });
                       if (!t) return false;
                       const RowPointer rp = t->rows.front();
                       const std::size_t slot = p.at(rp.page) + p.layout->data_row_table + 2u * rp.row;
                       put_le16(im, slot, static_cast<std::uint16_t>((le16(im, slot) & 0xE000) | 0x1FF0));
                       return true;
                   }},
        // A data page written over another page of its own table: every page still decodes as the table's,
        // and its rows are all the table's, but twice.
        HealthCase{"DataPageCopiedOverAnotherOfItsTable", kNwind, Health::damage,
                   [](Image& im, const Places& p) {
                       const UserTable* t = p.table_where([](const UserTable& u) {
                           return u.rows.size() > 50 && u.rows.front().page != u.rows.back().page;
                       });
                       if (!t) return false;
                       std::copy_n(im.begin() + static_cast<std::ptrdiff_t>(p.at(t->rows.front().page)), p.page_size,
                                   im.begin() + static_cast<std::ptrdiff_t>(p.at(t->rows.back().page)));
                       return true;
                   },
                   "hold the same bytes"},
        // An index naming a column number the table does not have.
        HealthCase{"IndexOnAMissingColumn", kNwind, Health::damage,
                   [](Image& im, const Places& p) {
                       const UserTable* t = p.table_where([](const UserTable& u) { return !u.def.physical_indexes.empty(); });
                       if (!t) return false;
                       const TdefByteLocation at = t->def.locate(
                           static_cast<std::uint32_t>(t->def.physical_indexes.front().block_offset + p.layout->physical_index_skip),
                           p.page_size);
                       put_le16(im, p.at(at.page) + at.offset, 250);
                       return true;
                   },
                   "missing column 250"},
        // Cut after the page of a table's last row: pages its maps name are missing.
        HealthCase{"TruncatedFile", kNwind, Health::damage,
                   [](Image& im, const Places& p) {
                       const UserTable* t = p.table_where([](const UserTable& u) { return u.rows.size() > 50; });
                       if (!t) return false;
                       im.resize(p.at(t->rows.back().page));
                       return true;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ordovane::engine
