// Repair: a database made by our writer (a table with a primary key, a text index and memo values on
// long-value pages, beside the system tables), damaged one way per case, repaired; the output must pass the
// check, hold every row the damage left readable and no other, and the report must name what was lost.
// Besides, a salvage of every sound corpus file must lose nothing and read the same as the file.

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
#include <set>
#include <string>
#include <vector>

#include "corpus_manifest.h"
#include "engine/check.h"
#include "engine/compact/reader_compare.h"
#include "engine/database.h"
#include "engine/repair/repair.h"
#include "engine/structure/data_page.h"
#include "engine/structure/index_tree.h"
#include "engine/structure/long_value.h"
#include "engine/structure/usage_map.h"
#include "engine/write/database_writer.h"

namespace ordovane::engine {
namespace {

namespace fs = std::filesystem;
using Image = std::vector<std::uint8_t>;

// Each case follows one path: write_fixture makes a sound database, find_places notes where its
// pages, rows and maps lie, the case's damage function changes a copy in memory, and
// repair_database works on the saved result. The damage function also returns the IDs that must
// survive, and the test compares them with what ids_in reads from the output. Places must be taken
// before the damage, since they come from reading the file normally. Every case writes its own
// fixture in a fresh directory, so none depends on another. Two plain tests stand beside the
// cases: one where repair must refuse, and one over the corpus.
constexpr int kRows = 400;

// Reads the bytes raw, without skipping whitespace. A file that can't be opened gives an empty
// image rather than an error.
Image load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void save(const fs::path& path, const Image& image) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

// Writes the ID in base 26, lowest digit first, so distinct positive IDs get distinct names: 1
// gives "Person b", 26 gives "Person ab" and 400 gives "Person kp" (400 = 15 * 26 + 10).
std::string name_of(int id) {
    std::string s = "Person ";
    for (int n = id; n > 0; n /= 26) s += static_cast<char>('a' + n % 26);
    return s;
}

// People(ID primary key, Name indexed, Age, Notes memo), kRows rows; Notes of every row is long enough to
// live on a long-value page of its own.
void write_fixture(const fs::path& path) {
    auto w = write::DatabaseWriter::create(path, Version::jet4, 45000.5);
    ASSERT_TRUE(w) << w.error().message;
    // PrimaryKey comes first in the index list; find_places relies on that when it takes the first
    // physical index as the primary key's.
    write::TableSpec spec{"People",
                          {{"ID", ColumnType::int32}, {"Name", ColumnType::text, 60}, {"Age", ColumnType::int16},
                           {"Notes", ColumnType::memo}},
                          {{"PrimaryKey", {"ID"}, true}, {"ByName", {"Name"}}}};
    auto table = (*w)->create_table(spec);
    ASSERT_TRUE(table) << table.error().message;
    for (int id = 1; id <= kRows; ++id) {
        // ID runs from 1 to kRows without gaps, which all_ids counts on. Age repeats every 90
        // rows, so it can't tell rows apart, while the name at the end of each memo makes the
        // memos differ.
        auto put = (*w)->insert(*table, {Value{std::int64_t{id}}, Value{name_of(id)}, Value{std::int64_t{id % 90}},
                                         Value{std::string(300, 'n') + name_of(id)}});
        ASSERT_TRUE(put) << put.error().message;
    }
    ASSERT_TRUE((*w)->finish());
}

// Where the cases damage, read from the undamaged file.
struct Places {
    std::uint32_t page_size = 0;
    std::size_t row_table = 0;  // where a data page's slot table starts
    // Not owned. It is still used after find_places has closed its Database, so the layout must
    // outlive that object.
    const Layout* layout = nullptr;
    TableDef people;
    std::vector<std::uint32_t> data_pages;               // of People, ascending
    std::map<std::uint32_t, std::set<int>> ids_on_page;  // People's IDs by data page
    std::map<int, std::size_t> id_offset;                // file offset of each row's ID
    std::vector<std::uint32_t> lval_pages;               // the Notes pages
    std::vector<std::uint32_t> catalog_pages;            // the data pages of MSysObjects
    std::uint32_t primary_key_root = 0;

    // Widens the page number before multiplying, so that with a 64-bit size_t the product can't
    // wrap at 32 bits. With pages of 4096 bytes, page 3 starts at 12288.
    std::size_t at(std::uint32_t page) const { return std::size_t{page} * page_size; }
};

// Works in two passes: a row scan that learns which pages hold which IDs and memos, then a walk
// over the data pages that turns each ID field into a file offset. The file must be a sound
// fixture, as both table lookups are dereferenced without a check. Any read that fails gives
// nullopt, so a case never runs on half-filled places.
std::optional<Places> find_places(const fs::path& file) {
    auto db = Database::open(file);
    if (!db) return std::nullopt;
    Places p;
    p.page_size = db->pages().page_size();
    p.row_table = db->format().layout->data_row_table;
    p.layout = db->format().layout;
    auto def = db->table_def(*db->find_table("People"));
    if (!def) return std::nullopt;
    p.people = *def;
    const Column* id = def->find_column("ID");
    const Column* notes = def->find_column("Notes");
    // Sets drop the repeats, as many rows share a page, and leave the page numbers in ascending
    // order when they are copied to the vectors.
    std::set<std::uint32_t> data, lval;
    Status read = db->for_each_row(*def, [&](RowPointer at, const CrackedRow& row) -> Status {
        auto v = db->value(*id, row);
        auto field = row.field(*id);
        // A row without an ID stops the scan, because every expected set is built from IDs and
        // such a row could not be accounted for.
        if (!v || !field || !*field) return make_error(Errc::damaged, "no ID");
        const int n = static_cast<int>(std::get<std::int64_t>(*v));
        data.insert(at.page);
        p.ids_on_page[at.page].insert(n);
        auto memo = row.field(*notes);
        if (memo && *memo) {
            // Inline memos are left out, since they live in the row and have no page to damage.
            // For the others the page of the first piece is recorded.
            auto ref = parse_long_value_ref(**memo);
            if (ref && ref->storage != LongValueStorage::inline_data) lval.insert(ref->first.page);
        }
        return ok_status();
    });
    if (!read) return std::nullopt;
    p.data_pages.assign(data.begin(), data.end());
    auto catalog = db->table_def(*db->find_table("MSysObjects"));
    if (!catalog) return std::nullopt;
    std::set<std::uint32_t> catalog_pages;
    if (!db->for_each_row(*catalog, [&](RowPointer at, const CrackedRow&) -> Status {
            catalog_pages.insert(at.page);
            return ok_status();
        }))
        return std::nullopt;
    p.catalog_pages.assign(catalog_pages.begin(), catalog_pages.end());
    p.lval_pages.assign(lval.begin(), lval.end());
    p.primary_key_root = def->physical_indexes.front().root_page;
    // The row bytes above are a view into the page the scan read: the ID's offset in the file comes from its
    // offset in that page, found again here by the slot table.
    std::vector<std::uint8_t> page(p.page_size);
    for (std::uint32_t pg : p.data_pages) {
        if (!db->pages().read(pg, page)) return std::nullopt;
        auto dp = DataPage::parse(db->format(), page, pg);
        if (!dp) return std::nullopt;
        for (std::uint16_t r = 0; r < dp->row_count(); ++r) {
            // A deleted slot holds no live row, so it has no ID to place.
            if (dp->slot(r).deleted()) continue;
            auto row = crack_row(db->format(), *def, dp->row_bytes(r));
            if (!row) return std::nullopt;
            auto v = db->value(*id, *row);
            auto field = row->field(*id);
            if (!v || !field || !*field) return std::nullopt;
            // The subtraction is valid because the row bytes are a view into the page buffer,
            // which is refilled for each page; the offset must be taken before the next read. A
            // field 100 bytes into page 20 of 4096-byte pages lands at 20 * 4096 + 100 = 82020.
            p.id_offset[static_cast<int>(std::get<std::int64_t>(*v))] =
                p.at(pg) + static_cast<std::size_t>((*field)->data() - page.data());
        }
    }
    return p;
}

// The page must lie wholly inside the image, as nothing here checks the range.
void zero_page(Image& im, const Places& p, std::uint32_t page) {
    std::fill_n(im.begin() + static_cast<std::ptrdiff_t>(p.at(page)), p.page_size, std::uint8_t{0});
}

// People's IDs as the output holds them (each once per row).
std::multiset<int> ids_in(const fs::path& file) {
    std::multiset<int> ids;
    auto db = Database::open(file);
    if (!db) return ids;
    const CatalogEntry* people = db->find_table("People");
    // A missing table gives the empty set, just what the cases that lose People altogether expect.
    // In the other cases the comparison of sizes then fails.
    if (!people) return ids;
    auto def = db->table_def(*people);
    if (!def) return ids;
    const Column* id = def->find_column("ID");
    (void)db->for_each_row(*def, [&](RowPointer, const CrackedRow& row) -> Status {
        auto v = db->value(*id, row);
        if (v) ids.insert(static_cast<int>(std::get<std::int64_t>(*v)));
        return ok_status();
    });
    return ids;
}

// Returns a pointer into the report, good only as long as the report lives, or null when no kept
// table has that name. Lost tables are in another list and are not searched.
const TableRepair* table_in(const repair::RepairReport& r, const std::string& name) {
    for (const TableRepair& t : r.log.tables)
        if (t.name == name) return &t;
    return nullptr;
}

// One way to damage the file together with what must come of it. The name becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores.
struct RepairCase {
    const char* name;
    // Damages the image; returns the IDs the output must hold (each as often as it must hold it).
    std::function<std::multiset<int>(Image&, const Places&)> damage;
    // What else the report must say (may be empty).
    std::function<void(const repair::RepairReport&, const Places&)> expect;
};

std::multiset<int> all_ids() {
    std::multiset<int> ids;
    for (int i = 1; i <= kRows; ++i) ids.insert(i);
    return ids;
}

// The page must be one of People's data pages, or at() throws. Erasing by value removes every copy
// of an ID, which is right here because all_ids holds each one once.
std::multiset<int> all_but_page(const Places& p, std::uint32_t page) {
    std::multiset<int> ids = all_ids();
    for (int id : p.ids_on_page.at(page)) ids.erase(id);
    return ids;
}

// The damage functions take page numbers and offsets from Places when they run, so the list can be
// built before any database exists. Indexes into data_pages go up to 2, which the test guards by
// asking for at least three pages.
const std::vector<RepairCase>& cases() {
    static const std::vector<RepairCase> list{
        {"ZeroedDataPage",
         [](Image& im, const Places& p) {
             zero_page(im, p, p.data_pages.at(1));
             return all_but_page(p, p.data_pages.at(1));
         },
         [](const repair::RepairReport& r, const Places& p) {
             const TableRepair* t = table_in(r, "People");
             ASSERT_NE(t, nullptr);
             EXPECT_TRUE(t->lost_row_pages.contains(p.data_pages.at(1)));
             // The primary key's pages still name the rows of the lost page: counted, and their keys listed.
             EXPECT_EQ(t->rows_lost, p.ids_on_page.at(p.data_pages.at(1)).size());
             // An ASSERT, because front() on the next line needs a key to be there.
             ASSERT_EQ(t->lost_keys.size(), p.ids_on_page.at(p.data_pages.at(1)).size());
             // The set is ordered, so begin() is the lowest ID of the page: had the page held 41
             // to 80, the first lost key would have to read "ID=41".
             EXPECT_EQ(t->lost_keys.front(), "ID=" + std::to_string(*p.ids_on_page.at(p.data_pages.at(1)).begin()));
         }},
        {"UsageMapEmptied",
         [](Image& im, const Places& p) {
             // The owned map's row loses every bit: the pages are found through the index entries naming them.
             const RowPointer map = p.people.owned_map;
             const std::size_t base = p.at(map.page);
             // Slot entries are two bytes each, so the entry of row r lies 2 * r bytes into the
             // slot table. Its low 13 bits are the row's offset in the page; the mask drops the
             // bits above them.
             const std::size_t slot = base + p.row_table + 2u * map.row;
             const std::size_t start = base + (le16(im, slot) & 0x1FFF);
             // Rows are stored from the end of the page downwards, so row 0 ends at the page's end
             // and any other row ends where the one before it starts. If row 0 starts at 4027 and
             // row 1 at 3958, row 1 covers 3958 to 4026.
             const std::size_t end = base + (map.row == 0 ? p.page_size : le16(im, slot - 2) & 0x1FFF);
             // The first five bytes stay, so the map keeps its header and still reads as a map,
             // but one that lists no pages.
             for (std::size_t i = start + 5; i < end; ++i) im[i] = 0;
             return all_ids();
         },
         [](const repair::RepairReport& r, const Places&) {
             const TableRepair* t = table_in(r, "People");
             ASSERT_NE(t, nullptr);
             EXPECT_EQ(t->rows_lost, 0u);
             EXPECT_FALSE(t->findings.empty());
         }},
        {"ZeroedIndexRoot",
         [](Image& im, const Places& p) {
             // The table's rows are untouched, so all of them must come through although one of
             // the two indexes can't be read from its root.
             zero_page(im, p, p.primary_key_root);
             return all_ids();
         },
         [](const repair::RepairReport& r, const Places&) {
             const TableRepair* t = table_in(r, "People");
             ASSERT_NE(t, nullptr);
             EXPECT_EQ(t->rows_lost, 0u);
             // Both indexes must be listed as rebuilt, though only the primary key's root was
             // zeroed.
             EXPECT_EQ(t->indexes_rebuilt.size(), 2u);
         }},
        {"ZeroedLongValuePage",
         [](Image& im, const Places& p) {
             // Only memo bytes are hit. The ID is in the row itself, so every row must be kept and
             // the loss shows as emptied long values.
             zero_page(im, p, p.lval_pages.at(0));
             return all_ids();
         },
         [](const repair::RepairReport& r, const Places&) {
             const TableRepair* t = table_in(r, "People");
             ASSERT_NE(t, nullptr);
             EXPECT_EQ(t->rows_lost, 0u);
             EXPECT_GT(t->long_values_emptied, 0u);
         }},
        {"DuplicatePrimaryKey",
         [](Image& im, const Places& p) {
             // Row 7 takes row 8's ID: both are kept, and the primary key can no longer be unique.
             put_le32(im, p.id_offset.at(7), 8);
             // The expected set now has no 7 and two 8s, so its size is still 400.
             std::multiset<int> ids = all_ids();
             ids.erase(7);
             ids.insert(8);
             return ids;
         },
         [](const repair::RepairReport& r, const Places&) {
             const TableRepair* t = table_in(r, "People");
             ASSERT_NE(t, nullptr);
             EXPECT_EQ(t->rows_kept, static_cast<std::uint64_t>(kRows));
             // ByName must not be listed: row 7 keeps its own name, and that index was not
             // declared unique to begin with.
             EXPECT_EQ(t->indexes_made_non_unique, std::vector<std::string>{"PrimaryKey"});
         }},
        {"DataPageOverwrittenByAnother",
         [](Image& im, const Places& p) {
             // Both pages belong to People, so the copied rows read perfectly well. The source
             // page's IDs stay in the expected set once each, so an output that took the copy as
             // well would hold them twice and fail.
             const std::uint32_t from = p.data_pages.at(0), to = p.data_pages.at(2);
             std::copy_n(im.begin() + static_cast<std::ptrdiff_t>(p.at(from)), p.page_size,
                         im.begin() + static_cast<std::ptrdiff_t>(p.at(to)));
             return all_but_page(p, to);
         },
         [](const repair::RepairReport& r, const Places& p) {
             const TableRepair* t = table_in(r, "People");
             ASSERT_NE(t, nullptr);
             EXPECT_TRUE(t->lost_row_pages.contains(p.data_pages.at(2)));
         }},
        {"UnknownTypeOverAnotherColumn",
         [](Image& im, const Places& p) {
             // Age is given a type no reader knows and ID's place in the row: it reads ID's first bytes.
             const Column* age = p.people.find_column("Age");
             const Column* id = p.people.find_column("ID");
             // Turns an offset within Age's column block into a file offset. It goes through
             // locate because offsets in a definition count along the definition, and that may run
             // over more than one page.
             const auto field = [&](std::size_t offset) {
                 const TdefByteLocation at = p.people.locate(static_cast<std::uint32_t>(age->block_offset + offset), p.page_size);
                 return p.at(at.page) + at.offset;
             };
             im[field(p.layout->col_type)] = 250;
             // Age now points at ID's bytes while ID's own entry is unchanged, so the IDs still
             // read and all rows are expected.
             put_le16(im, field(p.layout->col_fixed_offset), id->fixed_offset);
             return all_ids();
         },
         [](const repair::RepairReport& r, const Places&) {
             const TableRepair* t = table_in(r, "People");
             ASSERT_NE(t, nullptr);
             EXPECT_EQ(t->rows_kept, static_cast<std::uint64_t>(kRows));
             EXPECT_TRUE(std::any_of(t->findings.begin(), t->findings.end(), [](const std::string& f) {
                 return f.find("column Age has a type no reader knows (250)") != std::string::npos;
             })) << "not among the findings";
         }},
        {"GlobalMapZeroed",
         [](Image& im, const Places& p) {
             // No row of People is on page 1, so nothing may be missing; the finding is looked for
             // in the log of the whole file, not under a table.
             zero_page(im, p, 1);
             return all_ids();
         },
         [](const repair::RepairReport& r, const Places&) { EXPECT_FALSE(r.log.findings.empty()); }},
        {"TruncatedInsideTheLastPage",
         [](Image& im, const Places& p) {
             // Leaves a file whose length is no multiple of the page size: with 4096-byte pages,
             // 2048 bytes go. All 400 rows are still expected.
             im.erase(im.end() - static_cast<std::ptrdiff_t>(p.page_size / 2), im.end());
             return all_ids();
         },
         {}},
        {"TruncatedBeforeTheCatalogsRows",
         [](Image& im, const Places& p) {
             // This writer puts the catalog's rows last: cut them off and no row names People any more.
             im.erase(im.begin() + static_cast<std::ptrdiff_t>(p.at(p.catalog_pages.front())), im.end());
             return std::multiset<int>{};
         },
         [](const repair::RepairReport& r, const Places& p) {
             // With no catalog row to give a name, the report must identify the table by the page
             // of its definition, for instance "(the table defined at page 30)".
             const std::string unnamed = "(the table defined at page " + std::to_string(p.people.page) + ")";
             EXPECT_TRUE(std::any_of(r.log.tables_lost.begin(), r.log.tables_lost.end(),
                                     [&](const LostTable& t) { return t.name == unnamed; }));
         }},
        {"TableDefinitionZeroed",
         [](Image& im, const Places& p) {
             zero_page(im, p, p.people.page);
             return std::multiset<int>{};
         },
         [](const repair::RepairReport& r, const Places&) {
             // Here the catalog survives, so the loss is reported under the real name, unlike the
             // case above. Exactly one entry also means that no system table was counted as lost.
             ASSERT_EQ(r.log.tables_lost.size(), 1u);
             EXPECT_EQ(r.log.tables_lost.front().name, "People");
             EXPECT_EQ(table_in(r, "People"), nullptr);
         }},
    };
    return list;
}

class Repair : public ::testing::TestWithParam<RepairCase> {
protected:
    // mkdtemp replaces the six X's in the string's own buffer, so the string can't be const. dir_
    // is set only after that succeeds.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ordovane-repair-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // An empty dir_ means SetUp failed, and nothing is removed. The error_code form keeps a
    // failing cleanup from throwing.
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// Checks the output in three steps: the file passes check_file, its IDs match the expected ones,
// and the report says what the case demands.
TEST_P(Repair, KeepsWhatReadsAndNamesWhatIsLost) {
    const RepairCase& c = GetParam();
    const fs::path sound = dir_ / "sound.mdb", damaged = dir_ / "damaged.mdb", out = dir_ / "repaired.mdb";
    write_fixture(sound);
    auto places = find_places(sound);
    ASSERT_TRUE(places);
    ASSERT_GE(places->data_pages.size(), 3u);
    Image image = load(sound);
    const std::multiset<int> expected = c.damage(image, *places);
    save(damaged, image);

    auto report = repair::repair_database(damaged, out, {});
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_TRUE(report->damaged());
    // Repair must leave its input alone, so the damaged file is read again and compared byte for
    // byte.
    EXPECT_EQ(load(damaged), image) << "the input was written";
    auto src = PageSource::open(out);
    ASSERT_TRUE(src);
    auto health = check_file(**src);
    ASSERT_TRUE(health);
    // Lesser states than damage are accepted; the first finding is printed if the check fails.
    EXPECT_NE(health->health(), Health::damage) << health->first_finding();
    // Every readable row, and no other.
    const std::multiset<int> ids = ids_in(out);
    // Equal sizes and equal counts for each expected ID together make the two multisets equal.
    // Counts alone would miss an extra ID; sizes alone would miss one swapped for another. In the
    // duplicate key case, 8 must be there twice.
    EXPECT_EQ(ids.size(), expected.size());
    for (int id : std::set<int>(expected.begin(), expected.end())) EXPECT_EQ(ids.count(id), expected.count(id)) << "ID " << id;
    // A case may have no further demands, and calling an empty std::function would throw.
    if (c.expect) c.expect(*report, *places);
}

INSTANTIATE_TEST_SUITE_P(Cases, Repair, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

// The counterpart to the cases: when nothing can be saved, repair must return an error and leave
// no file that could pass for a result.
TEST(RepairRefusal, NothingSavedWithoutTheCatalogLeavesNoOutput) {
    const fs::path dir = fs::temp_directory_path() / ("ordovane-repair-catalog-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    write_fixture(dir / "sound.mdb");
    Image image = load(dir / "sound.mdb");
    auto places = find_places(dir / "sound.mdb");
    ASSERT_TRUE(places);
    zero_page(image, *places, 2);  // the catalog's definition
    save(dir / "damaged.mdb", image);
    auto report = repair::repair_database(dir / "damaged.mdb", dir / "out.mdb", {});
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().code, Errc::damaged);
    EXPECT_FALSE(fs::exists(dir / "out.mdb"));
    fs::remove_all(dir);
}

// A salvage of a sound file loses nothing: the same rows and values as the file itself, through the
// general reader.
TEST(RepairCorpus, SalvageOfASoundFileLosesNothing) {
    const fs::path dir = fs::temp_directory_path() / ("ordovane-repair-corpus-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int files = 0;
    const fs::path corpus = ORDOVANE_CORPUS_DIR;
    for (const testing::ManifestRow& f : testing::read_corpus_manifest(corpus)) {
        // Files without encryption and those with jet-rc4 go through; any other kind is skipped
        // and does not count towards the total below.
        if (!f.encryption.empty() && f.encryption != "jet-rc4") continue;
        SCOPED_TRACE(f.file);
        const fs::path source = corpus / f.file;
        // Only the file name is kept, so files from different corpus folders land in one
        // directory. Each output is removed at the end of its round, so equal names don't meet.
        const fs::path out = dir / fs::path(f.file).filename();
        repair::RepairOptions options;
        options.password = f.password;
        // Sends a sound file through the salvage as well, so its result can be held against a file
        // known to be whole.
        options.salvage_always = true;
        auto report = repair::repair_database(source, out, options);
        ASSERT_TRUE(report) << report.error().message;
        EXPECT_FALSE(report->damaged());
        for (const TableRepair& t : report->log.tables) {
            EXPECT_EQ(t.rows_lost, 0u) << t.name;
            EXPECT_TRUE(t.findings.empty()) << t.name << ": " << (t.findings.empty() ? "" : t.findings.front());
        }
        auto before = compact::summarize_with_reader(source, f.password, nullptr);
        auto after = compact::summarize_with_reader(out, f.password, nullptr);
        ASSERT_TRUE(before && after);
        EXPECT_TRUE(compact::compare_reader_summaries(*before, *after));
        fs::remove(out);
        ++files;
    }
    // Keeps the test from passing on a missing manifest or a filter that skips too much: at least
    // 21 files must have been compared.
    EXPECT_GT(files, 20);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ordovane::engine
