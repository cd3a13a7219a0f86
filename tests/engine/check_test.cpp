/*
 * Tests the consistency check on databases, and the index key encoding behind it, from outside.
 * Table-driven cases pin index_key_of byte by byte. Corpus files must then come through check_file
 * without damage. The remaining tests mostly build a database with DatabaseWriter in the temporary
 * directory, let the writer finish, patch raw bytes on disk and reopen the file through a new
 * PageSource. What check_file returns is judged either by its findings or by comparing two runs
 * over the same source.
 */
#include "engine/check.h"
#include "engine/structure/index_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/page_source.h"
#include "engine/structure/index_tree.h"
#include "engine/catalog.h"
#include "engine/structure/table_def.h"
#include "engine/write/database_writer.h"

namespace ordovane::engine {
namespace {

using B = std::vector<std::uint8_t>;

// One column value and the key it must give. An empty field stands for a null column; an empty key
// means index_key_of must decline to build one, which differs from returning a key of no bytes.
struct KeyCase {
    const char* name;
    ColumnType type;
    bool ascending;
    std::optional<B> field;  // little-endian as stored in the row
    std::optional<B> key;
};

class IndexKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(IndexKey, MatchesAccessEncoding) {
    const auto& c = GetParam();
    std::optional<Bytes> field;
    if (c.field) field = Bytes(*c.field);
    // Both sides are optionals, so a declined key matches only a case that expects none.
    EXPECT_EQ(index_key_of(static_cast<std::uint8_t>(c.type), c.ascending, field), c.key);
}

// Ascending keys start with 0x7F, descending ones with 0x80. Integers are stored big-endian with
// the sign bit flipped so that negatives sort first: int16 0x1234 becomes 92 34, while the byte
// type has no sign to flip. Descending complements every value byte: int32 1 goes from 80 00 00 01
// to 7F FF FF FE. A negative double is complemented whole, so -1.0 (BF F0 ...) gives 40 0F FF ...,
// and descending turns it back. A null is a lone 0x00 or 0xFF, but a null boolean still gives no
// key.
INSTANTIATE_TEST_SUITE_P(
    Columns, IndexKey,
    ::testing::Values(
        KeyCase{"LongOneAsc", ColumnType::int32, true, B{1, 0, 0, 0}, B{0x7F, 0x80, 0, 0, 1}},
        KeyCase{"LongMinusOneAsc", ColumnType::int32, true, B{0xFF, 0xFF, 0xFF, 0xFF}, B{0x7F, 0x7F, 0xFF, 0xFF, 0xFF}},
        KeyCase{"LongOneDesc", ColumnType::int32, false, B{1, 0, 0, 0}, B{0x80, 0x7F, 0xFF, 0xFF, 0xFE}},
        KeyCase{"IntegerAsc", ColumnType::int16, true, B{0x34, 0x12}, B{0x7F, 0x92, 0x34}},
        KeyCase{"ByteAsc", ColumnType::byte, true, B{0x05}, B{0x7F, 0x05}},
        KeyCase{"ByteDesc", ColumnType::byte, false, B{0x05}, B{0x80, 0xFA}},
        KeyCase{"DoubleOneAsc", ColumnType::float64, true, B{0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
                B{0x7F, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
        KeyCase{"DoubleMinusOneAsc", ColumnType::float64, true, B{0, 0, 0, 0, 0, 0, 0xF0, 0xBF},
                B{0x7F, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        KeyCase{"DoubleMinusOneDesc", ColumnType::float64, false, B{0, 0, 0, 0, 0, 0, 0xF0, 0xBF},
                B{0x80, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
        KeyCase{"NullAsc", ColumnType::int32, true, std::nullopt, B{0x00}},
        KeyCase{"NullDesc", ColumnType::datetime, false, std::nullopt, B{0xFF}},
        KeyCase{"WrongSize", ColumnType::int32, true, B{1, 0}, std::nullopt},
        KeyCase{"TextIsNotRebuilt", ColumnType::text, true, B{0x41, 0}, std::nullopt},
        KeyCase{"BooleanIsNotRebuilt", ColumnType::boolean, true, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// No readable corpus file has damage (leftovers that lose no data are notes; the bad-input tests damage
// copies of some of them).
class CheckCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(CheckCorpus, FindsNothing) {
    auto src = PageSource::open(std::string(ORDOVANE_CORPUS_DIR) + "/" + GetParam());
    ASSERT_TRUE(src.ok()) << src.error().message;
    auto report = check_file(**src);
    ASSERT_TRUE(report.ok()) << report.error().message;
    // One failure for each finding, so a bad file shows its full list in a single run.
    for (const auto& f : report->damage) ADD_FAILURE() << f;
    EXPECT_NE(report->health(), Health::damage);
    // Guards against an empty success: a check that reached no pages would have no damage to
    // report either.
    EXPECT_GT(report->liveness.live_pages, 2u);
}

INSTANTIATE_TEST_SUITE_P(Files, CheckCorpus,
                         ::testing::Values("mdbtestdata/nwind.mdb", "mdbtestdata/DateTestDatabase.mdb",
                                           "mdb-reader/V2003/test.mdb", "mdb-reader/V2016/attachments.accdb",
                                           "mdb-reader/V2016/bigint.accdb", "mdb-reader/real/ASampleDatabase.accdb",
                                           "jackcess-encrypt/db97-enc.mdb"),
                         [](const auto& info) {
                             std::string n = info.param;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "mdbtestdata/nwind.mdb" becomes "mdbtestdata_nwind_mdb". The
                             // replaced names must stay distinct from one another.
                             for (auto& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// A row whose indexed value changed behind the index's back: the check names that entry and no other.
TEST(Check, AnIndexEntryWhoseRowChangedIsNamed) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time off each other's file; the
    // removal below clears what an earlier process with the same id may have left.
    const fs::path file = fs::temp_directory_path() / ("ordovane-check-" + std::to_string(::getpid()) + ".mdb");
    fs::remove(file);
    constexpr std::int64_t kMarked = 0x5A5A1234;  // stored little-endian in the row only: keys are big-endian
    {
        auto w = write::DatabaseWriter::create(file, Version::jet4, 46000);
        ASSERT_TRUE(w.ok()) << w.error().message;
        auto t = (*w)->create_table({"Numbers", {{"N", ColumnType::int32}}, {{"ByN", {"N"}}}});
        ASSERT_TRUE(t.ok()) << t.error().message;
        // Row 250 holds the marker instead of 750. The others are multiples of 3 up to 1497, so no
        // other row repeats the marker.
        for (std::int64_t i = 0; i < 500; ++i)
            ASSERT_TRUE((*w)->insert(*t, {Value{i == 250 ? kMarked : i * 3}}).ok());
        ASSERT_TRUE((*w)->finish().ok());
    }
    // Opens the file anew on each call, so the second call sees the patched bytes. A failed check
    // returns a placeholder text, which neither the empty-list test nor the message test below can
    // take for success.
    auto report_of = [&] {
        auto src = PageSource::open(file);
        EXPECT_TRUE(src.ok());
        auto report = check_file(**src);
        EXPECT_TRUE(report.ok());
        return report.ok() ? report->damage : std::vector<std::string>{"no report"};
    };
    // The baseline: whatever is found later comes from the patch alone.
    EXPECT_TRUE(report_of().empty());

    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::uint8_t marked[4] = {0x34, 0x12, 0x5A, 0x5A};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(marked), std::end(marked));
    ASSERT_NE(at, bytes.end());
    // The pattern must occur exactly once; with a second match the patch might land somewhere
    // other than the row.
    ASSERT_EQ(std::search(at + 1, bytes.end(), std::begin(marked), std::end(marked)), bytes.end());
    *at = 0x35;  // the row now holds 0x5A5A1235; its index entry still says 0x5A5A1234
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const auto findings = report_of();
    // Removed ahead of the assertions, so a failure in them leaves no file behind.
    fs::remove(file);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find("does not match the row's values"), std::string::npos) << findings[0];
}

TEST(Check, EncryptedFileIsAnErrorNotAFinding) {
    auto src = PageSource::open(std::string(ORDOVANE_CORPUS_DIR) + "/jackcess-encrypt/db2007-oldenc.accdb");
    // Opening must succeed: the refusal is expected from check_file, as an error with no report at
    // all.
    ASSERT_TRUE(src.ok()) << src.error().message;
    auto report = check_file(**src);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().code, Errc::unsupported);
}

// A table's large index trees are read side by side when the walk has threads: the judgement is the one
// walk on one thread gives, for a sound file and for trees damaged one or both (the first index's damage
// comes first, as it would in order).
TEST(Check, IndexTreesReadSideBySideJudgeAsOneThreadDoes) {
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / ("ordovane-trees-" + std::to_string(::getpid()) + ".mdb");
    fs::remove(file);
    constexpr std::int64_t kRows = 30000;  // some 70 leaves an index
    {
        auto w = write::DatabaseWriter::create(file, Version::jet4, 46000);
        ASSERT_TRUE(w.ok()) << w.error().message;
        auto t = (*w)->create_table(
            {"Pairs", {{"A", ColumnType::int32}, {"B", ColumnType::int32}}, {{"ByA", {"A"}}, {"ByB", {"B"}}}});
        ASSERT_TRUE(t.ok()) << t.error().message;
        // 7919 shares no factor with 30000, so B takes each value from 0 to 29999 once, in
        // scattered order: 0, 7919, 15838, 23757, 1676. ByA is thus filled in key order and ByB
        // out of order.
        for (std::int64_t i = 0; i < kRows; ++i) ASSERT_TRUE((*w)->insert(*t, {Value{i}, Value{i * 7919 % kRows}}).ok());
        ASSERT_TRUE((*w)->finish().ok());
    }
    // The last leaf of each of the two trees.
    std::vector<std::uint32_t> leaves;
    {
        auto src = PageSource::open(file);
        ASSERT_TRUE(src.ok());
        auto catalog = read_catalog(**src);
        ASSERT_TRUE(catalog.ok());
        const auto table = std::find_if(catalog->begin(), catalog->end(), [](const CatalogEntry& e) { return e.name == "Pairs"; });
        ASSERT_NE(table, catalog->end());
        auto def = read_table_def(**src, table->table_page());
        ASSERT_TRUE(def.ok());
        ASSERT_EQ(def->physical_indexes.size(), 2u);
        for (const PhysicalIndex& index : def->physical_indexes) {
            auto tree = walk_index(page_reader(**src), (*src)->page_count(),
                                   IndexPageLayout::for_format(false, (*src)->page_size()), index.root_page, def->page);
            ASSERT_TRUE(tree.ok()) << tree.error().message;
            ASSERT_GE(tree->pages.size(), 40u) << "the trees must be large enough to be read apart";
            // Kept in the order of physical_indexes, so leaves[0] belongs to the index that damage
            // messages call "index 0".
            leaves.push_back(tree->pages.back());
        }
    }
    const auto original = [&] {
        std::ifstream in(file, std::ios::binary);
        return B(std::istreambuf_iterator<char>(in), {});
    }();
    struct Case {
        const char* what;
        std::vector<std::size_t> damaged;  // trees whose last leaf loses its page type
        bool sound;
    };
    for (const Case& c : {Case{"sound", {}, true}, Case{"the second tree", {1}, false}, Case{"both trees", {0, 1}, false}}) {
        // Each case starts from the sound bytes, so damage does not carry over from the case
        // before.
        B bytes = original;
        // Page n starts at byte n * 4096 in this Jet 4 file, and its first byte is the page type.
        // The multiplication is done in size_t because a 32-bit product would wrap from page
        // 1048576 on.
        for (std::size_t tree : c.damaged) bytes[std::size_t{leaves[tree]} * 4096] = 0x01;
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        auto src = PageSource::open(file);
        ASSERT_TRUE(src.ok());
        auto one = check_file(**src);
        // Same source, now with the scan shared; the run above, on default arguments, is the
        // reference.
        auto apart = check_file(**src, nullptr, nullptr, RowScanSharing(4));
        ASSERT_TRUE(one.ok() && apart.ok()) << c.what;
        EXPECT_EQ(one->damage.empty(), c.sound) << c.what << ": " << (one->damage.empty() ? "" : one->damage.front());
        // Compares whole lists, so the order of the findings counts as well as their text.
        EXPECT_EQ(apart->damage, one->damage) << c.what;
        EXPECT_EQ(apart->notes, one->notes) << c.what;
        // The expectations above do not end the test, so the list may still be empty here, and
        // front() needs an element.
        if (c.damaged.size() == 2 && !one->damage.empty()) {
            EXPECT_NE(one->damage.front().find("index 0"), std::string::npos) << one->damage.front();
        }
    }
    fs::remove(file);
}

}  // namespace
}  // namespace ordovane::engine
