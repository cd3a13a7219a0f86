// The writer of new databases: what it writes reads back through the engine's reader with the same values,
// passes the structure check (indexes included), and bad requests fail without leaving a file behind.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/database.h"
#include "engine/structure/long_value.h"
#include "engine/structure/usage_map.h"
#include "engine/value_format.h"
#include "engine/write/database_writer.h"
#include "engine/structure/text_key.h"

namespace ordovane::engine::write {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory for one test and deletes it with all its content when it goes out of
// scope. Declare it before any writer or reader on a file inside it: locals are destroyed in
// reverse order, so those objects then let go of their files before the directory is removed.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in the buffer it is given, so the template has
        // to be a mutable string of its own and not a literal. path_ takes a copy of the result
        // before tmpl goes away.
        std::string tmpl = (fs::temp_directory_path() / "writer-test-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A row as text, with each value's kind, so nulls, empty text and false stay apart.
std::string show(const std::vector<Value>& row) {
    // The number in front is the index of the variant alternative a value holds, so two values
    // that format to the same text but differ in type still compare unequal. Comparing whole rows
    // as one string also makes a failed expectation print both rows in full.
    std::string out;
    for (const Value& v : row) out += std::to_string(v.index()) + ":" + format_value(v) + "|";
    return out;
}

// Test bytes in which a misplaced piece shows. i * 7 alone would repeat every 256 bytes; adding i
// / 251 shifts it, so byte 256 is 1792 + 1, which is 1 modulo 256, while byte 0 is 0. Likewise
// byte 4072, where a second chain part would start, is 104, so swapped parts of a long value do
// not compare equal.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return b;
}

// Gives byte k the value i * 31 + k modulo 256, so row 1 holds 31 to 46 and row 2 starts at 62.
// The values come round again after 256 rows, so rows 1 and 257 share a GUID; a unique index on
// such a column would not accept 300 rows.
Guid guid_of(std::int64_t i) {
    Guid g;
    for (std::size_t k = 0; k < g.bytes.size(); ++k) g.bytes[k] = static_cast<std::uint8_t>(i * 31 + static_cast<std::int64_t>(k));
    return g;
}

// The column order here is a contract with thing(), which returns its values by position, so a
// column added or moved must change in both. ThingID is the one auto number column, which is why
// thing() leaves it null. Label holds just two different texts, so its index has to accept
// duplicates.
TableSpec every_type_table() {
    return TableSpec{"Things",
                     {{"ThingID", ColumnType::int32, 0, true},
                      {"Label", ColumnType::text, 50, false},
                      {"Count", ColumnType::int16, 0, false},
                      {"Tiny", ColumnType::byte, 0, false},
                      {"Price", ColumnType::money, 0, false},
                      {"Ratio", ColumnType::float64, 0, false},
                      {"Seen", ColumnType::datetime, 0, false},
                      {"Flag", ColumnType::boolean, 0, false},
                      {"Note", ColumnType::memo, 0, false},
                      {"Blob", ColumnType::ole, 0, false},
                      {"Small", ColumnType::float32, 0, false},
                      {"Tag", ColumnType::guid, 0, false},
                      {"Amount", ColumnType::numeric, 0, false, 18, 2}},
                     {{"PrimaryKey", {"ThingID"}, true, true, false},
                      {"Small", {"Small"}, false, false, false},
                      {"Seen", {"Seen"}, false, false, false},
                      {"Ratio", {"Ratio"}, false, false, false},
                      {"Price", {"Price"}, false, false, false},
                      {"Label", {"Label"}, false, false, false}}};
}

// Builds row i for every_type_table() from i alone, so a test can rebuild the expected row later
// without storing it. The signed columns start below zero and cross it: Price is -620 at i = 4 and
// 11725 at i = 5. Note is null when i is a multiple of 4 and Tag when it is a multiple of 5. A
// blob_size of 0 means null, not an empty value. The decimal's last word is the lowest: i = 1
// gives -(4294967296 + 1007) at scale 2, or -42949683.03.
std::vector<Value> thing(std::int64_t i, std::size_t blob_size) {
    return {Value{},
            Value{std::string(i % 2 ? "Alpha" : "beta")},
            Value{std::int64_t{-300 + i}},
            Value{std::int64_t{i % 256}},
            Value{Money{-50000 + i * 12345}},
            Value{i * 0.25 - 2},
            Value{DateTime{40000.5 + static_cast<double>(i)}},
            Value{i % 3 == 0},
            i % 4 == 0 ? Value{} : Value{std::string("note ") + std::string(static_cast<std::size_t>(i), 'x')},
            blob_size == 0 ? Value{} : Value{Binary{pattern(blob_size)}},
            Value{Single{static_cast<float>(i) * 0.5f - 7.25f}},
            i % 5 == 0 ? Value{} : Value{guid_of(i)},
            Value{Decimal{i % 2 == 1, {0, 0, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i * 1000 + 7)}, 2}}};
}

// Reads every row of `table` as values, in scan order.
std::vector<std::vector<Value>> read_rows(const Database& db, const std::string& table) {
    std::vector<std::vector<Value>> rows;
    const CatalogEntry* entry = db.find_table(table);
    // EXPECT with an early return stands in for ASSERT throughout this function, because gtest's
    // ASSERT macros work only in functions returning void. On a failure the caller gets the rows
    // collected so far, possibly none, so callers check the row count before they index into the
    // result.
    EXPECT_NE(entry, nullptr) << table;
    if (!entry) return rows;
    auto def = db.table_def(*entry);
    EXPECT_TRUE(def.ok());
    if (!def) return rows;
    Status s = db.for_each_row(*def, [&](RowPointer, const CrackedRow& row) -> Status {
        std::vector<Value> values;
        // Values are stored in the order of def->columns. Callers that pick fixed positions, such
        // as row[6] in describe_catalog, depend on that.
        for (const Column& c : def->columns) {
            auto v = db.value(c, row);
            if (!v) return v.error();
            values.push_back(*v);
        }
        rows.push_back(std::move(values));
        return ok_status();
    });
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message);
    return rows;
}

// Call this after finish(), since it opens the file afresh by its path. Notes count as failures
// just like damage: a newly written file must give the checker nothing to remark on. The ASSERTs
// leave only this helper, so the calling test goes on after a failure here.
void expect_consistent(const fs::path& file) {
    auto src = PageSource::open(file);
    ASSERT_TRUE(src.ok()) << src.error().message;
    auto report = check_file(**src);
    ASSERT_TRUE(report.ok()) << report.error().message;
    for (const auto& f : report->damage) ADD_FAILURE() << file << ": " << f;
    for (const auto& f : report->notes) ADD_FAILURE() << file << ": note: " << f;
}

// One long value to write: its label for failure messages, its length in bytes, and the storage
// the writer must choose for that length.
struct LongValueCase {
    const char* name;
    std::size_t size;
    LongValueStorage storage;
};

// The parameter is the file version. Each TEST_P below runs once for every version listed in the
// INSTANTIATE_TEST_SUITE_P call, so its expectations must hold for all of them or branch on
// GetParam().
class WriterTest : public ::testing::TestWithParam<Version> {};

TEST_P(WriterTest, EveryColumnTypeReadsBackAndChecks) {
    TempDir dir;
    const fs::path file = dir.path() / "types.db";
    auto w = DatabaseWriter::create(file, GetParam(), 46000.25);
    ASSERT_TRUE(w.ok()) << w.error().message;
    auto t = (*w)->create_table(every_type_table());
    ASSERT_TRUE(t.ok()) << t.error().message;
    std::vector<std::vector<Value>> written;
    for (std::int64_t i = 0; i < 300; ++i) {
        // Blob sizes cycle through 0, 900, 1800, 2700 and 3600 bytes, so every fifth row has a
        // null Blob and the others have one too long to be stored inline but short enough for a
        // single row.
        auto values = thing(i, static_cast<std::size_t>(i % 5) * 900);
        auto at = (*w)->insert(*t, values);
        ASSERT_TRUE(at.ok()) << at.error().message;
        // The row went in with a null ThingID and the writer numbered it. Numbers start at 1 while
        // i starts at 0, so the expected copy is patched before it is kept for the comparison.
        values[0] = std::int64_t{i + 1};  // the auto number
        written.push_back(values);
    }
    // finish() has to come before the file is opened for reading; the reader below works on the
    // finished file and shares nothing with the writer.
    ASSERT_TRUE((*w)->finish().ok());

    auto db = Database::open(file);
    ASSERT_TRUE(db.ok()) << db.error().message;
    EXPECT_EQ(db->format().version, GetParam());
    EXPECT_FALSE(db->header().password_protected);
    EXPECT_DOUBLE_EQ(db->header().creation_date, 46000.25);
    ASSERT_EQ(db->user_tables().size(), 1u);
    auto rows = read_rows(*db, "Things");
    ASSERT_EQ(rows.size(), written.size());
    // Rows are matched by position, not looked up by ThingID, so this also requires the scan to
    // return them in the order they were inserted.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(show(rows[i]), show(written[i])) << "row " << i;
    // The system tables are there, with the catalog row of the user table.
    for (const char* name : {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"})
        EXPECT_NE(db->find_table(name), nullptr) << name;
    // The page create_table() reported must be the one the catalog row leads to, since that row is
    // how a reader finds the table.
    EXPECT_EQ(db->find_table("Things")->table_page(), t->page);
    auto def = db->table_def(*db->find_table("Things"));
    ASSERT_TRUE(def.ok()) << def.error().message;
    EXPECT_EQ(le32(def->bytes, 20), 300u);  // the last auto number handed out, as Access keeps it
    expect_consistent(file);
}

// The sizes sit on both sides of each limit: 64 bytes is the last inline length and 65 the first
// in a row of its own, 4076 the last for one row and 4077 the first for a chain. The longest, 7 *
// 4072 = 28504 bytes, splits evenly into parts of 4072 bytes, so its last part is completely full.
TEST_P(WriterTest, LongValuesTakeTheStorageTheirSizeNeeds) {
    const LongValueCase cases[] = {
        {"empty", 0, LongValueStorage::inline_data},
        {"inline", 64, LongValueStorage::inline_data},
        {"one row, smallest", 65, LongValueStorage::single_row},
        {"one row, largest", 4076, LongValueStorage::single_row},
        {"chain of two", 4077, LongValueStorage::chained},
        {"chain of seven", 7 * 4072, LongValueStorage::chained},
    };
    TempDir dir;
    const fs::path file = dir.path() / "long.db";
    auto w = DatabaseWriter::create(file, GetParam(), 46000);
    ASSERT_TRUE(w.ok());
    auto t = (*w)->create_table({"Blobs", {{"Id", ColumnType::int32, 0, false}, {"Data", ColumnType::ole, 0, false}}, {}});
    ASSERT_TRUE(t.ok());
    // Id is the position in cases. The scan below uses it to find the expected size and storage,
    // so it does not depend on the order in which rows come back.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        ASSERT_TRUE((*w)->insert(*t, {Value{std::int64_t(i)}, Value{Binary{pattern(cases[i].size)}}}).ok());
    ASSERT_TRUE((*w)->finish().ok());

    auto db = Database::open(file);
    ASSERT_TRUE(db.ok());
    auto def = db->table_def(*db->find_table("Blobs"));
    ASSERT_TRUE(def.ok());
    const Column& data = def->columns[1];
    std::size_t seen = 0;
    Status s = db->for_each_row(*def, [&](RowPointer, const CrackedRow& row) -> Status {
        auto id = std::get<std::int64_t>(*db->value(def->columns[0], row));
        const auto& c = cases[static_cast<std::size_t>(id)];
        auto field = row.field(data);
        // Two things are checked: that the field could be read, and that it is not null. This
        // matters for the case of size 0, where an empty value must still have a reference in the
        // row, with length 0, and not turn into a null.
        EXPECT_TRUE(field.ok() && *field) << c.name;
        auto ref = parse_long_value_ref(**field);
        EXPECT_TRUE(ref.ok()) << c.name;
        // The reference is parsed straight from the field because db->value() hands back the same
        // bytes whichever storage was used; a wrong choice by the writer would not show in the
        // value alone.
        EXPECT_EQ(ref->storage, c.storage) << c.name;
        EXPECT_EQ(ref->length, c.size) << c.name;
        auto v = db->value(data, row);
        EXPECT_TRUE(v.ok()) << c.name;
        EXPECT_EQ(std::get<Binary>(*v).bytes, pattern(c.size)) << c.name;
        ++seen;
        return ok_status();
    });
    EXPECT_TRUE(s.ok());
    // All the checks above sit in the row callback, so a scan that found no rows would pass
    // without making one of them. The count rules that out.
    EXPECT_EQ(seen, std::size(cases));
    expect_consistent(file);
}

// The reader keeps the page of the long value it read last; two files with a long value at the same place
// must still each give their own.
TEST(WriterLongValues, EachFileGivesItsOwnLongValueWhereAnotherHasOneAtTheSamePlace) {
    TempDir dir;
    // Both values have the same length, so the two files are laid out alike, and the second is
    // reversed so that the contents differ: the pattern starts with 0 and ends with 12. With 3000
    // bytes each takes a single row.
    std::vector<std::uint8_t> contents[2] = {pattern(3000), pattern(3000)};
    std::reverse(contents[1].begin(), contents[1].end());
    // Both databases stay open together until the end of the test. Reading one file and closing it
    // before opening the next would not put the two readers side by side.
    std::vector<Database> dbs;
    for (int i = 0; i < 2; ++i) {
        const fs::path file = dir.path() / ("same-place-" + std::to_string(i) + ".mdb");
        auto w = DatabaseWriter::create(file, Version::jet4, 46000);
        ASSERT_TRUE(w.ok());
        auto t = (*w)->create_table({"Blobs", {{"Id", ColumnType::int32, 0, false}, {"Data", ColumnType::ole, 0, false}}, {}});
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE((*w)->insert(*t, {Value{std::int64_t{1}}, Value{Binary{contents[i]}}}).ok());
        ASSERT_TRUE((*w)->finish().ok());
        auto db = Database::open(file);
        ASSERT_TRUE(db.ok());
        dbs.push_back(std::move(*db));
    }
    std::optional<RowPointer> places[2];
    // The alternating order makes every read after the first follow one from the other file. A
    // kept page identified by its number alone would give file 0's bytes at the second step, and
    // the third step checks the way back.
    for (int i : {0, 1, 0, 1}) {
        Database& db = dbs[static_cast<std::size_t>(i)];
        auto def = db.table_def(*db.find_table("Blobs"));
        ASSERT_TRUE(def.ok());
        Status s = db.for_each_row(*def, [&](RowPointer, const CrackedRow& row) -> Status {
            auto ref = parse_long_value_ref(**row.field(def->columns[1]));
            EXPECT_TRUE(ref.ok());
            places[i] = ref->first;
            auto v = db.value(def->columns[1], row);
            EXPECT_TRUE(v.ok());
            EXPECT_EQ(std::get<Binary>(*v).bytes, contents[i]) << "file " << i;
            return ok_status();
        });
        EXPECT_TRUE(s.ok());
    }
    ASSERT_TRUE(places[0] && places[1]);
    // This confirms what the test rests on. If the long values lay at different places, the reads
    // above would succeed even with a page mixed up between files.
    EXPECT_EQ(*places[0], *places[1]);  // the same page and row in both files
}

TEST_P(WriterTest, DeletedRowsAndDroppedTablesAreGoneButTheirPagesRemain) {
    TempDir dir;
    const fs::path file = dir.path() / "churn.db";
    auto w = DatabaseWriter::create(file, GetParam(), 46000);
    ASSERT_TRUE(w.ok());
    auto keep = (*w)->create_table(every_type_table());
    auto spec = every_type_table();
    spec.name = "Scratch";
    auto scratch = (*w)->create_table(spec);
    ASSERT_TRUE(keep.ok() && scratch.ok());
    std::vector<RowPointer> rows;
    for (std::int64_t i = 0; i < 200; ++i) {
        // Rows go into the two tables in turn, so the file grows with pages of both mixed
        // together. 5000 bytes needs a chain and 3000 a single row, so both kinds of long value
        // are given up later: chains by the removed rows, single rows by the dropped table.
        auto at = (*w)->insert(*keep, thing(i, 5000));
        ASSERT_TRUE(at.ok());
        rows.push_back(*at);
        ASSERT_TRUE((*w)->insert(*scratch, thing(i, 3000)).ok());
    }
    // Removes the rows with even i, 100 of the 200, and leaves those with odd i. The positions
    // returned by insert() are the handles remove() needs, which is why they were collected.
    for (std::size_t i = 0; i < rows.size(); i += 2) ASSERT_TRUE((*w)->remove(*keep, rows[i]).ok());
    // A row cannot go twice, nor through the wrong table.
    EXPECT_EQ((*w)->remove(*keep, rows[0]).error().code, Errc::refused);
    // rows[1] is still present in Things, so the refusal comes from naming the wrong table and not
    // from a missing row.
    EXPECT_EQ((*w)->remove(*scratch, rows[1]).error().code, Errc::refused);
    ASSERT_TRUE((*w)->drop_table(*scratch).ok());
    // The handle in scratch outlives the table it stands for. Using it after drop_table() must
    // give an error and not write into pages that have been given up.
    EXPECT_EQ((*w)->insert(*scratch, thing(1, 0)).error().code, Errc::refused);
    ASSERT_TRUE((*w)->finish().ok());

    auto db = Database::open(file);
    ASSERT_TRUE(db.ok());
    ASSERT_EQ(db->user_tables().size(), 1u);
    EXPECT_EQ(db->find_table("Scratch"), nullptr);
    auto read = read_rows(*db, "Things");
    ASSERT_EQ(read.size(), 100u);
    for (std::size_t k = 0; k < read.size(); ++k) {
        // The survivor at position k was written with i = 2k + 1, and its auto number is i + 1 =
        // 2k + 2. The first one read is therefore i = 1 with ThingID 2: removing rows leaves gaps
        // and does not renumber the rest.
        auto expected = thing(static_cast<std::int64_t>(2 * k + 1), 5000);
        expected[0] = std::int64_t(2 * k + 2);
        EXPECT_EQ(show(read[k]), show(expected));
    }
    auto global = read_global_free_map(db->pages());
    ASSERT_TRUE(global.ok());
    // The dropped table's definition page must be listed in the file's global free map. The
    // consistency check that follows then goes over the file with the removed rows and the dropped
    // table in it.
    EXPECT_TRUE(global->contains(scratch->page));
    expect_consistent(file);
}

TEST_P(WriterTest, IndexesLargeEnoughForNodePagesCheck) {
    TempDir dir;
    const fs::path file = dir.path() / "big-index.db";
    auto w = DatabaseWriter::create(file, GetParam(), 46000);
    ASSERT_TRUE(w.ok());
    auto t = (*w)->create_table({"Numbers",
                                 {{"N", ColumnType::int32, 0, false}, {"Half", ColumnType::float64, 0, false}},
                                 {{"PrimaryKey", {"N"}, true, true, false}, {"Half", {"Half"}, false, false, false}}});
    ASSERT_TRUE(t.ok());
    for (std::int64_t i = 0; i < 60000; ++i)
        ASSERT_TRUE((*w)->insert(*t, {Value{(i * 7919) % 60000 - 30000}, Value{static_cast<double>(i / 2)}}).ok());
    ASSERT_TRUE((*w)->finish().ok());
    expect_consistent(file);
}

// The system tables of a new file against the empty database Access made: the same tables in catalog order
// (less those the Access program adds for itself), and the complex-column tables alike in every part a
// reader uses.
const fs::path kAccessEmpty = fs::path(ORDOVANE_CORPUS_DIR) / "mdb-reader/V2007/empty.accdb";
// Tables of the Access program (navigation pane, its own storage), not of the database engine.
const std::vector<std::string> kAccessProgramTables = {"MSysNavPaneGroupCategories", "MSysNavPaneGroups",
                                                        "MSysNavPaneGroupToObjects", "MSysNavPaneObjectIDs",
                                                        "MSysAccessStorage"};

// Names stay in catalog order and are not sorted. SystemTablesAreThoseOfTheEmptyDatabaseAccessMade
// compares that order and also relies on it when it takes the first four names.
std::vector<std::string> system_table_names(const Database& db) {
    std::vector<std::string> out;
    for (const auto& e : db.catalog())
        if (e.is_local_table() && e.is_system()) out.push_back(e.name);
    return out;
}

// A table definition as lines of text, in column-number and index-number order, leaving out what
// differs between files by nature (pages, maps) or holds no meaning (the offsets Access leaves in
// variable columns, the variable slot it leaves in fixed ones).
std::vector<std::string> describe(const TableDef& def) {
    std::vector<std::string> out;
    // The row count is part of the line, so two tables compare equal only if they also hold the
    // same number of rows.
    out.push_back("type " + std::to_string(def.table_type) + " columns " + std::to_string(def.columns.size()) + " max " +
                  std::to_string(def.max_cols) + " variable " + std::to_string(def.var_col_count) + " rows " +
                  std::to_string(def.row_count));
    for (const Column& c : def.columns) {
        std::string line = c.name + " type " + std::to_string(c.raw_type) + " number " + std::to_string(c.number) +
                           " length " + std::to_string(c.length) + " flags " + std::to_string(c.flags) + " ext " +
                           std::to_string(c.ext_flags);
        line += c.fixed() ? " at " + std::to_string(c.fixed_offset) : " slot " + std::to_string(c.var_index);
        if (c.type() == ColumnType::numeric)
            line += " precision " + std::to_string(c.precision) + " scale " + std::to_string(c.scale);
        else
            line += " sort " + std::to_string(c.sort_order);
        out.push_back(line);
    }
    // Physical indexes keep the order of the definition, because logical indexes refer to them by
    // number; sorting them would make those references point to the wrong lines.
    for (const PhysicalIndex& ix : def.physical_indexes) {
        std::string line = "physical flags " + std::to_string(ix.flags) + " on";
        for (const IndexColumn& ic : ix.columns)
            line += " " + std::to_string(ic.column_number) + "/" + std::to_string(ic.flags);
        out.push_back(line);
    }
    // A copy, since def is const and the list is about to be sorted. Sorting by number means that
    // two definitions listing the same indexes in a different order still give the same text.
    auto logical = def.logical_indexes;
    std::sort(logical.begin(), logical.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    for (const LogicalIndex& ix : logical)
        out.push_back("index " + ix.name + " number " + std::to_string(ix.number) + " physical " +
                      std::to_string(ix.physical_index) + " kind " + std::to_string(ix.type) + " related " +
                      std::to_string(ix.related_index));
    return out;
}

// The catalog row of a table as text: Type, Flags, ParentId, whether it has an Owner; and the rights
// its access-control rows grant, sorted (the accounts' SIDs differ between workgroups).
std::string describe_catalog(const Database& db, const std::string& name) {
    const CatalogEntry* entry = db.find_table(name);
    if (!entry) return "missing";
    // The table's id is left out of the text because it may differ between files; it serves only
    // to find the matching rows in the two loops below.
    std::string out = "type " + std::to_string(entry->type) + " flags " + std::to_string(entry->flags) + " parent " +
                      std::to_string(entry->parent_id);
    // Column 0 of MSysObjects is matched against the id and column 6 is tested for the owner. If
    // no row has the id, neither word is added, so that case also differs from a table with or
    // without an owner.
    for (const auto& row : read_rows(db, "MSysObjects"))
        if (std::get<std::int64_t>(row[0]) == entry->id) out += is_null(row[6]) ? " no owner" : " owner";
    std::vector<std::int64_t> rights;
    // A table can have several access-control rows, and each adds its rights, repeated values
    // included. Both the number of rows and their rights must therefore agree for two descriptions
    // to be equal.
    for (const auto& row : read_rows(db, "MSysACEs"))
        if (std::get<std::int64_t>(row[0]) == entry->id) rights.push_back(std::get<std::int64_t>(row[2]));
    std::sort(rights.begin(), rights.end());
    for (auto r : rights) out += " acm " + std::to_string(r);
    return out;
}

TEST_P(WriterTest, SystemTablesAreThoseOfTheEmptyDatabaseAccessMade) {
    auto access = Database::open(kAccessEmpty);
    ASSERT_TRUE(access.ok()) << access.error().message;
    TempDir dir;
    const fs::path file = dir.path() / "new.db";
    auto w = DatabaseWriter::create(file, GetParam(), 46000);
    ASSERT_TRUE(w.ok());
    // Finished without a single create_table() call, so every table in this file is one the writer
    // makes by itself.
    ASSERT_TRUE((*w)->finish().ok());
    auto db = Database::open(file);
    ASSERT_TRUE(db.ok()) << db.error().message;

    std::vector<std::string> engine_tables;
    for (const auto& name : system_table_names(*access))
        if (std::find(kAccessProgramTables.begin(), kAccessProgramTables.end(), name) == kAccessProgramTables.end())
            engine_tables.push_back(name);
    std::vector<std::string> complex_tables;
    for (const auto& name : engine_tables)
        if (name.starts_with("MSysComplex")) complex_tables.push_back(name);
    // Guards the loops over complex_tables: if the name filter matched nothing, they would run
    // zero times and the comparison would pass without looking at a table.
    ASSERT_EQ(complex_tables.size(), 10u) << "the empty database holds MSysComplexColumns and nine value tables";

    expect_consistent(file);
    if (GetParam() == Version::jet4) {
        // Jet4 has no complex columns: the four tables the engine always makes.
        std::vector<std::string> four(engine_tables.begin(), engine_tables.begin() + 4);
        EXPECT_EQ(system_table_names(*db), four);
        for (const auto& name : complex_tables) EXPECT_EQ(db->find_table(name), nullptr) << name;
        return;
    }
    // Compares the names and their order, so an additional, missing or moved system table fails
    // here, before the definitions are looked at one by one.
    EXPECT_EQ(system_table_names(*db), engine_tables);
    for (const auto& name : complex_tables) {
        // Adds the table name to every failure reported in this pass of the loop, including those
        // raised inside read_rows(), which does not say which table a caller was comparing.
        SCOPED_TRACE(name);
        auto theirs = access->table_def(*access->find_table(name));
        ASSERT_TRUE(theirs.ok());
        const CatalogEntry* entry = db->find_table(name);
        ASSERT_NE(entry, nullptr);
        auto ours = db->table_def(*entry);
        ASSERT_TRUE(ours.ok()) << ours.error().message;
        EXPECT_EQ(describe(*ours), describe(*theirs));
        // Compared separately because describe() does not include this counter.
        EXPECT_EQ(le32(ours->bytes, 20), le32(theirs->bytes, 20)) << "last auto number";
        EXPECT_EQ(describe_catalog(*db, name), describe_catalog(*access, name));
        EXPECT_TRUE(read_rows(*db, name).empty());
    }
}

// The version name becomes the ending of each test's name. gtest accepts only letters, digits and
// underscores there and needs every name to be different.
INSTANTIATE_TEST_SUITE_P(Versions, WriterTest, ::testing::Values(Version::jet4, Version::ace12, Version::ace17),
                         [](const auto& info) { return std::string(version_name(info.param)); });

// One request the writer must turn down. act carries out the whole request on a new writer and
// returns the first error it meets.
struct RefusalCase {
    const char* name;
    Errc expected;
    std::function<Status(DatabaseWriter&)> act;
};

TEST(WriterRefusals, FailWithTheirReasonAndLeaveNoFile) {
    // The table most cases start from. S is limited to 10 characters and indexed as well, so a
    // text can be refused either for its length or because no index key can be made for it.
    const TableSpec one{"Plain", {{"N", ColumnType::int32, 0, false}, {"S", ColumnType::text, 10, false}},
                        {{"PrimaryKey", {"N"}, true, true, false}, {"S", {"S"}, false, false, false}}};
    auto create = [](DatabaseWriter& w, const TableSpec& spec) -> Status {
        auto t = w.create_table(spec);
        if (!t) return t.error();
        return ok_status();
    };
    // Creates the table, inserts the rows and finishes, stopping at the first error. Because
    // finish() is included, a case such as the duplicate key passes whether the writer notices at
    // the insert or only when it completes the file.
    auto insert = [&](DatabaseWriter& w, std::vector<std::vector<Value>> rows) -> Status {
        auto t = w.create_table(one);
        if (!t) return t.error();
        for (auto& r : rows) {
            auto at = w.insert(*t, r);
            if (!at) return at.error();
        }
        return w.finish();
    };
    // Four digits with one after the point. 10000 at scale 1 is 1000.0, which has five digits and
    // is refused; 5 at scale 2 is 0.05, which is refused and not rounded to the column's scale.
    const TableSpec decimals{"Sums", {{"D", ColumnType::numeric, 0, false, 4, 1}}, {}};
    auto insert_decimal = [&](DatabaseWriter& w, Decimal d) -> Status {
        auto t = w.create_table(decimals);
        if (!t) return t.error();
        auto at = w.insert(*t, {Value{d}});
        if (!at) return at.error();
        return w.finish();
    };
    const RefusalCase cases[] = {
        {"decimal with more digits than its precision", Errc::refused,
         [&](DatabaseWriter& w) { return insert_decimal(w, Decimal{false, {0, 0, 0, 10000}, 1}); }},
        {"decimal of another scale", Errc::refused,
         [&](DatabaseWriter& w) { return insert_decimal(w, Decimal{false, {0, 0, 0, 5}, 2}); }},
        {"decimal precision out of range", Errc::refused,
         [&](DatabaseWriter& w) { return create(w, {"P", {{"D", ColumnType::numeric, 0, false, 29, 0}}, {}}); }},
        {"variable storage of a fixed type", Errc::refused,
         [&](DatabaseWriter& w) {
             ColumnSpec c{"N", ColumnType::int32, 0, false};
             c.stored_flags = 0x02;
             return create(w, {"V", {c}, {}});
         }},
        {"column type not written", Errc::unsupported,
         [&](DatabaseWriter& w) { return create(w, {"G", {{"X", ColumnType::complex, 0, false}}, {}}); }},
        {"system table name", Errc::refused, [&](DatabaseWriter& w) { return create(w, {"MSysMine", one.columns, {}}); }},
        {"table name outside the keyed characters", Errc::unsupported,
         [&](DatabaseWriter& w) { return create(w, {"Table-1", one.columns, {}}); }},
        {"table name with a full stop", Errc::refused,
         [&](DatabaseWriter& w) { return create(w, {"Sales.2024", one.columns, {}}); }},
        {"table name with a leading space", Errc::refused,
         [&](DatabaseWriter& w) { return create(w, {" Sales", one.columns, {}}); }},
        {"same table twice", Errc::refused,
         [&](DatabaseWriter& w) {
             Status s = create(w, one);
             return s ? create(w, one) : s;
         }},
        {"index on a missing column", Errc::refused,
         [&](DatabaseWriter& w) { return create(w, {"I", one.columns, {{"X", {"Nope"}, false, false, false}}}); }},
        {"text key outside the keyed characters", Errc::unsupported,
         [&](DatabaseWriter& w) { return insert(w, {{Value{std::int64_t{1}}, Value{std::string("caf\xC3\xA9")}}}); }},
        {"wrong value type", Errc::refused,
         [&](DatabaseWriter& w) { return insert(w, {{Value{std::string("1")}, Value{std::string("a")}}}); }},
        {"text longer than its column", Errc::refused,
         [&](DatabaseWriter& w) { return insert(w, {{Value{std::int64_t{1}}, Value{std::string(11, 'a')}}}); }},
        {"duplicate primary key", Errc::refused,
         [&](DatabaseWriter& w) {
             // The two rows share N = 1 but have different texts in S, so the clash can come only
             // from the primary key.
             return insert(w, {{Value{std::int64_t{1}}, Value{std::string("a")}}, {Value{std::int64_t{1}}, Value{std::string("b")}}});
         }},
        {"wrong number of values", Errc::refused, [&](DatabaseWriter& w) { return insert(w, {{Value{std::int64_t{1}}}}); }},
    };
    for (const auto& c : cases) {
        // Each case has a directory of its own, so whatever one request leaves behind cannot be
        // blamed on another.
        TempDir dir;
        const fs::path file = dir.path() / "refused.mdb";
        {
            auto w = DatabaseWriter::create(file, Version::jet4, 46000);
            ASSERT_TRUE(w.ok());
            Status s = c.act(**w);
            // ASSERT and not EXPECT, because the next line reads the error, and a status that
            // succeeded has none.
            ASSERT_FALSE(s.ok()) << c.name;
            EXPECT_EQ(s.error().code, c.expected) << c.name << ": " << s.error().message;
        }
        // Checked after the block above has ended and destroyed the writer, since cleaning up
        // belongs to the writer's end of life. Looking at the whole directory and not just at the
        // file's name also catches a temporary file under another name.
        EXPECT_TRUE(fs::is_empty(dir.path())) << c.name;
    }
}

TEST(WriterRefusals, ExistingDestinationAndOtherVersions) {
    TempDir dir;
    const fs::path file = dir.path() / "there.mdb";
    { std::ofstream(file) << "x"; }
    // The stream above is closed at the end of its block, so the file exists with one byte in it.
    // The writer must refuse to replace it, and reports this with a code of its own, apart from an
    // unsupported version.
    EXPECT_EQ(DatabaseWriter::create(file, Version::jet4, 46000).error().code, Errc::destination);
    EXPECT_EQ(DatabaseWriter::create(dir.path() / "old.mdb", Version::jet3, 46000).error().code, Errc::unsupported);
    EXPECT_EQ(DatabaseWriter::create(dir.path() / "new.accdb", Version::ace14, 46000).error().code, Errc::unsupported);
}

// Date/Time Extended values: the stored digits read back with the trailer Access writes, show as the
// full-precision date and time, and the file checks; bad digits and files older than ACE17 are refused.
TEST(WriterExtendedDateTime, ValuesReadBackAsWrittenAndShowTheirDateAndTime) {
    struct Case {
        const char* digits;
        const char* shown;
    };
    // The digits are 19 for the day, a colon and 19 for the time in units of 100 ns. In the fourth
    // case 495301234567 units are 49530.1234567 seconds: 13 hours take 46800 and 45 minutes 2700,
    // which leaves 30.1234567, hence 13:45:30.1234567.
    const Case cases[] = {
        {"0000000000000000000:0000000000000000000", "0001-01-01T00:00:00.0000000"},
        {"0000000000003652058:0000000863999999999", "9999-12-31T23:59:59.9999999"},
        {"0000000000000738944:0000000000000000000", "2024-02-29T00:00:00.0000000"},
        {"0000000000000737224:0000000495301234567", "2019-06-15T13:45:30.1234567"},
        // As the reader hands a value out (with the ":7" trailer), so a value read can be written again.
        {"0000000000000737224:0000000000000000001:7", "2019-06-15T00:00:00.0000001"},
    };
    TempDir dir;
    const fs::path file = dir.path() / "moments.accdb";
    {
        auto w = DatabaseWriter::create(file, Version::ace17, 46000);
        ASSERT_TRUE(w.ok()) << w.error().message;
        auto t = (*w)->create_table({"Moments", {{"Id", ColumnType::int32, 0, false}, {"At", ColumnType::datetime_ext, 0, false}},
                                     {{"PrimaryKey", {"Id"}, true, true, false}}});
        ASSERT_TRUE(t.ok()) << t.error().message;
        // The loop goes one step past the end of cases on purpose: that last row gets a null,
        // which makes six rows for five cases.
        for (std::size_t i = 0; i <= std::size(cases); ++i) {
            Value at = i < std::size(cases) ? Value{ExtendedDateTime{cases[i].digits}} : Value{};
            auto r = (*w)->insert(*t, {Value{static_cast<std::int64_t>(i)}, at});
            ASSERT_TRUE(r.ok()) << r.error().message;
        }
        ASSERT_TRUE((*w)->finish().ok());
    }
    auto db = Database::open(file);
    ASSERT_TRUE(db.ok()) << db.error().message;
    EXPECT_EQ(db->format().version, Version::ace17);
    const auto rows = read_rows(*db, "Moments");
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto* e = std::get_if<ExtendedDateTime>(&rows[i][1]);
        ASSERT_NE(e, nullptr) << i;
        // 39 is the length of the two numbers and the colon, 19 + 1 + 19. Cutting there and adding
        // ":7" gives one expected form for input with the trailer and without it.
        EXPECT_EQ(e->digits, std::string(cases[i].digits).substr(0, 39) + ":7") << i;
        EXPECT_EQ(format_value(rows[i][1]), cases[i].shown) << i;
    }
    EXPECT_TRUE(is_null(rows.back()[1]));
    expect_consistent(file);
}

TEST(WriterExtendedDateTime, RefusesBadDigitsIndexesAndOlderFiles) {
    const TableSpec moments{"Moments", {{"At", ColumnType::datetime_ext, 0, false}}, {}};
    struct Case {
        const char* name;
        Version version;
        TableSpec spec;
        Value value;
        Errc expected;
    };
    // The first three cases insert a null, so no digits can be the reason for the refusal; it has
    // to come from the version or the index. The last two number cases are one past the limit: day
    // 3652059 follows 9999-12-31, and 864000000000 units are 86400 seconds, a full day, where
    // 863999999999 is the last time allowed.
    const Case cases[] = {
        {"ACE12 file", Version::ace12, moments, Value{}, Errc::unsupported},
        {"Jet4 file", Version::jet4, moments, Value{}, Errc::unsupported},
        {"indexed", Version::ace17,
         {"Moments", moments.columns, {{"At", {"At"}, false, false, false}}}, Value{}, Errc::unsupported},
        {"too short", Version::ace17, moments, Value{ExtendedDateTime{"0000000000000000000:000000000000000000"}},
         Errc::refused},
        {"not a digit", Version::ace17, moments, Value{ExtendedDateTime{"000000000000000000x:0000000000000000000"}},
         Errc::refused},
        {"no colon", Version::ace17, moments, Value{ExtendedDateTime{"0000000000000000000 0000000000000000000"}},
         Errc::refused},
        {"other trailer", Version::ace17, moments, Value{ExtendedDateTime{"0000000000000000000:0000000000000000000:3"}},
         Errc::refused},
        {"day after 9999-12-31", Version::ace17, moments,
         Value{ExtendedDateTime{"0000000000003652059:0000000000000000000"}}, Errc::refused},
        {"a whole day of time", Version::ace17, moments,
         Value{ExtendedDateTime{"0000000000000000000:0000000864000000000"}}, Errc::refused},
        {"a Date/Time value", Version::ace17, moments, Value{DateTime{45000.5}}, Errc::refused},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path file = dir.path() / "refused.accdb";
        {
            auto w = DatabaseWriter::create(file, c.version, 46000);
            ASSERT_TRUE(w.ok()) << c.name;
            // Wrapped in a lambda so that the first error can be returned from either step.
            // finish() is not called here, so the refusal has to come from create_table() or
            // insert() and cannot wait until the file is completed.
            auto act = [&]() -> Status {
                auto t = (*w)->create_table(c.spec);
                if (!t) return t.error();
                auto r = (*w)->insert(*t, {c.value});
                if (!r) return r.error();
                return ok_status();
            };
            Status s = act();
            ASSERT_FALSE(s.ok()) << c.name;
            EXPECT_EQ(s.error().code, c.expected) << c.name << ": " << s.error().message;
        }
        EXPECT_TRUE(fs::is_empty(dir.path())) << c.name;
    }
}

TEST(TextKey, LettersIgnoreCaseAndSortAlphabetically) {
    auto key = [](const char* s) { return *general_text_key(std::string_view(s), true); };
    EXPECT_EQ(key("Forms"), (std::vector<std::uint8_t>{0x7F, 0x53, 0x64, 0x69, 0x60, 0x6B, 0x01, 0x00}));
    EXPECT_EQ(key("forms"), key("FORMS"));
    // Checking neighbours is enough, as the order of byte vectors is transitive. The vectors
    // compare byte by byte as unsigned numbers, with a shorter one before its extensions, so "ab"
    // before "abc" before "b" tests the end of a key as well as its letters.
    const char* sorted[] = {"", "a", "ab", "abc", "b", "jk", "kl", "l", "uv", "vw", "wx", "xy", "y", "z"};
    for (std::size_t i = 1; i < std::size(sorted); ++i) EXPECT_LT(key(sorted[i - 1]), key(sorted[i])) << sorted[i];
    // A null has a key too, a single zero byte. It is lower than the 0x7F that starts the
    // ascending text keys here, so nulls come before every text, the empty one included.
    EXPECT_EQ(*general_text_key(std::nullopt, true), std::vector<std::uint8_t>{0x00});
}

TEST(TextKey, DigitsSpaceAndFullStopTakeOneCodeEachUnderscoreTwo) {
    auto key = [](const char* s, bool ascending = true) { return *general_text_key(std::string_view(s), ascending); };
    EXPECT_EQ(key("Office Theme.thmx"),
              (std::vector<std::uint8_t>{0x7F, 0x64, 0x53, 0x53, 0x59, 0x4D, 0x51, 0x07, 0x6D, 0x57, 0x51, 0x60, 0x51,
                                         0x1C, 0x6D, 0x57, 0x60, 0x75, 0x01, 0x00}));
    EXPECT_EQ(key("30059"), (std::vector<std::uint8_t>{0x7F, 0x3C, 0x36, 0x36, 0x40, 0x48, 0x01, 0x00}));
    EXPECT_EQ(key("a_1"), (std::vector<std::uint8_t>{0x7F, 0x4A, 0x2B, 0x03, 0x38, 0x01, 0x00}));
    // The descending key is the ascending one with each byte inverted, the closing bytes as well,
    // and a plain 0x00 added at the end: 0x7F becomes 0x80, the letter's 0x4A becomes 0xB5, and
    // 0x01 0x00 become 0xFE 0xFF. Inverting turns the order round while keys are still compared as
    // plain bytes.
    EXPECT_EQ(key("a 1.", false), (std::vector<std::uint8_t>{0x80, 0xB5, 0xF8, 0xC7, 0xE3, 0xFE, 0xFF, 0x00}));
    // Space before full stop before the digits before the letters; a shorter text before its extensions.
    const char* sorted[] = {"", " ", " a", ".", "_", "0", "01", "1", "2", "3", "4", "5", "6", "7", "8", "9", "9 ", "a", "a 1", "a.", "a_", "a0", "aa"};
    for (std::size_t i = 1; i < std::size(sorted); ++i) EXPECT_LT(key(sorted[i - 1]), key(sorted[i])) << sorted[i];
}

TEST(TextKey, OnlyTheFirst255CharactersAreKeyed) {
    const std::string first(255, 'a');
    const auto keyed = *general_text_key(std::string_view(first), true);
    // One leading byte, one byte for each of the 255 letters and two closing bytes, 258 in all.
    EXPECT_EQ(keyed.size(), 1u + 255u + 2u);
    EXPECT_EQ(*general_text_key(std::string_view(first + "b"), true), keyed);
    EXPECT_EQ(*general_text_key(std::string_view(first + std::string(1000, 'z')), false),
              *general_text_key(std::string_view(first), false));
    // 254 letters a and then b make exactly 255 characters, so b is the last one keyed and must
    // change the result. Together with the checks above this pins the limit from both sides.
    EXPECT_NE(*general_text_key(std::string_view(first.substr(1) + "b"), true), keyed);
}

// Mind the spelling of the literals when adding cases. A text containing NUL needs its length
// given, or it would end at the NUL, and a digit after a hex escape must stand in a separate
// literal, or the compiler would read it as part of the escape.
TEST(TextKey, CharactersWithoutAKnownCodeAreRefused) {
    // Accented letters (and the ordinal indicators) add extra bytes, NUL is ignored rather than keyed, and
    // nothing beyond U+00FF has a known code; broken UTF-8 has no characters to key.
    const std::string texts[] = {"caf\xC3\xA9", "\xC3\x89t\xC3\xA9", "1\xC2\xAA", "no\xC2\xBA", "\xC3\xBF",
                                 std::string("a\0b", 3), "it\xE2\x80\x99s", "\xE2\x82\xAC" "5", "\xF0\x9F\x98\x80",
                                 "a\xC3", "\xC3(", "\xC4\x80", "\x80"};
    for (const std::string& text : texts) {
        // The yes-or-no check and the function that builds the key must agree on every text, so
        // that a caller who asks first does not get an error from the key afterwards.
        EXPECT_FALSE(text_key_supported(text)) << text;
        auto key = general_text_key(std::string_view(text), true);
        ASSERT_FALSE(key.ok()) << text;
        EXPECT_EQ(key.error().code, Errc::unsupported) << text;
    }
}

}  // namespace
}  // namespace ordovane::engine::write
