/*
 * Runs the liveness walk over corpus files and holds its page counts, roles and row order against
 * other readings of the same files: the global free map, plain table scans and measured totals. A
 * recording observer is handed both to the walk and to the file check, so the two paths can be
 * compared. Two of the refusal tests read a corpus file into memory, alter a single byte and run
 * the walk on a scratch copy, which leaves the corpus untouched. The others use a failing observer
 * and a locked file.
 */
#include "engine/liveness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/page_source.h"
#include "engine/structure/table_def.h"
#include "engine/table_rows.h"
#include "engine/table_scan.h"
#include "engine/structure/usage_map.h"

namespace ordovane::engine {
namespace {

std::string corpus(const std::string& rel) { return std::string(ORDOVANE_CORPUS_DIR) + "/" + rel; }

// A file that cannot be opened gives an empty vector and no error, so a caller that indexes at
// fixed offsets has to check the size first.
std::vector<std::uint8_t> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The liveness walk over a patched copy of a file, written to a scratch folder named like `name`.
Result<Liveness> liveness_of_image(const std::vector<std::uint8_t>& image, const std::string& name) {
    // mkdtemp replaces the six X's in place, so dir must be a mutable string; after the call it
    // holds the real folder name.
    std::string dir = (std::filesystem::temp_directory_path() / "ordovane-live-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) return make_error(Errc::io, "cannot make a scratch folder");
    const std::string path = dir + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before PageSource::open reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    auto src = PageSource::open(path);
    // A failed open is passed on as the result's error, so the caller gets one Result whichever
    // step refuses the image.
    Result<Liveness> live = src ? compute_liveness(**src) : Result<Liveness>(src.error());
    // The walk has to be finished before the folder goes. The source itself is still in scope,
    // which POSIX allows: an open file may be unlinked.
    std::filesystem::remove_all(dir);
    return live;
}

// Each parameter is a path below the corpus folder, and both TEST_P bodies of this suite run for
// every file in its instantiation.
class LivenessCorpus : public ::testing::TestWithParam<const char*> {};

// Invariants every readable file must meet: counts add up, the fixed roots are live, no live page is
// marked free, and every page type counted is one a live page may have.
TEST_P(LivenessCorpus, WalksTheWholeFile) {
    auto src = PageSource::open(corpus(GetParam()));
    ASSERT_TRUE(src.ok()) << src.error().message;
    auto live = compute_liveness(**src);
    ASSERT_TRUE(live.ok()) << live.error().message;
    const std::uint32_t pages = (*src)->page_count();
    EXPECT_EQ(live->live_pages + live->dead_pages, pages);
    EXPECT_EQ(live->role.size(), pages);
    // Page 0 is the header and page 2 a table definition, as the role checks confirm; page 1 holds
    // the global free map that a later test patches.
    for (std::uint32_t p : {0u, 1u, 2u}) EXPECT_TRUE(live->live(p)) << "page " << p;
    EXPECT_EQ(live->role[0], PageRole::header);
    EXPECT_EQ(live->role[2], PageRole::table_def);
    std::uint32_t typed = 0;
    // A second tally of the live pages, by type byte. Its sum must equal live_pages, so a page
    // missing from the counters or counted twice shows.
    for (int t = 0; t < 256; ++t) {
        if (live->live_by_type[t] == 0) continue;
        typed += live->live_by_type[t];
        EXPECT_LE(t, 5) << "live pages of type " << t;
    }
    EXPECT_EQ(typed, live->live_pages);
    EXPECT_EQ(live->live_by_type[0], 1u);  // only the header page
    auto free_map = read_global_free_map(**src);
    ASSERT_TRUE(free_map.ok());
    // Only this direction is checked: a free page must be dead, but a dead page need not be marked
    // free, since leaked pages are neither.
    for (std::uint32_t p : free_map->pages) EXPECT_FALSE(live->live(p)) << "page " << p << " is free but live";
    EXPECT_GE(live->tables.size(), 1u);
}

// Records what a LiveRowObserver is shown: per table (in walk order), its live rows in the order seen.
class RowRecorder final : public LiveRowObserver {
public:
    // Setting rows chooses the visitor for this table's live rows. It looks up rows_of.back() on
    // each call because a reference kept from an earlier table could dangle once emplace_back
    // moves the vectors.
    Status begin_table(const TableDef& table, const UsageMap&, LiveRowVisitor& rows) override {
        // EXPECT, because ASSERT leaves with a plain return and this function must return a
        // Status.
        EXPECT_FALSE(open_) << "table " << table.page << " begins inside another";
        open_ = true;
        tables.push_back(table.page);
        rows_of.emplace_back();
        rows = [this](RowPointer at, const CrackedRow&) {
            rows_of.back().push_back(at);
            return ok_status();
        };
        return ok_status();
    }
    Status end_table(const TableDef& table) override {
        EXPECT_TRUE(open_) << "table " << table.page << " ends without beginning";
        EXPECT_EQ(table.page, tables.back());
        open_ = false;
        return ok_status();
    }
    // Grows in step with rows_of: rows_of[i] holds the rows of tables[i].
    std::vector<std::uint32_t> tables;
    std::vector<std::vector<RowPointer>> rows_of;

private:
    // True from begin_table until the matching end_table, so nested or unpaired calls are caught.
    bool open_ = false;
};

// The walk shows an observer every table it walks and every live row once, in the order a plain scan of
// the table visits them; through check_file the same, with the check's own findings unchanged.
TEST_P(LivenessCorpus, ObserverSeesEveryLiveRowOnceInScanOrder) {
    auto src = PageSource::open(corpus(GetParam()));
    ASSERT_TRUE(src.ok()) << src.error().message;
    // The skip is for this test only; WalksTheWholeFile runs on the same files without it.
    if ((*src)->locked()) GTEST_SKIP() << "needs a password";
    RowRecorder walked;
    auto live = compute_liveness(**src, &walked);
    ASSERT_TRUE(live.ok()) << live.error().message;
    // Vector equality covers order as well as content, so a table walked twice or out of turn
    // fails here.
    EXPECT_EQ(walked.tables, live->tables);
    for (std::size_t i = 0; i < walked.tables.size(); ++i) {
        auto def = read_table_def(**src, walked.tables[i]);
        ASSERT_TRUE(def.ok()) << def.error().message;
        std::vector<RowPointer> scanned;
        // Only row positions are kept. Comparing them in order catches a missing, repeated or
        // misplaced row.
        ASSERT_TRUE(scan_table(**src, *def, [&](RowPointer at, Bytes) {
                        scanned.push_back(at);
                        return ok_status();
                    }).ok());
        EXPECT_EQ(walked.rows_of[i], scanned) << "table " << walked.tables[i];
    }

    // A fresh recorder is needed, as a second run would append to the tables already in walked.
    RowRecorder checked;
    auto with = check_file(**src, nullptr, &checked);
    auto without = check_file(**src);
    ASSERT_TRUE(with.ok() && without.ok());
    EXPECT_EQ(checked.tables, walked.tables);
    EXPECT_EQ(checked.rows_of, walked.rows_of);
    EXPECT_EQ(with->damage, without->damage);
    EXPECT_EQ(with->notes, without->notes);
}

// An observer's error ends the walk and is its result; the check passes a reading failure on.
TEST(Liveness, AnObserversErrorEndsTheWalk) {
    class Failing final : public LiveRowObserver {
    public:
        Status begin_table(const TableDef&, const UsageMap&, LiveRowVisitor& rows) override {
            // begin_table succeeds and the error comes from the row visitor, so the walk is
            // stopped inside a table, at its first live row. The file must have at least one.
            rows = [](RowPointer, const CrackedRow&) { return make_error(Errc::io, "the disk went away"); };
            return ok_status();
        }
        Status end_table(const TableDef&) override { return ok_status(); }
    } failing;
    auto src = PageSource::open(corpus("mdb-reader/V2003/numeric.mdb"));
    ASSERT_TRUE(src.ok()) << src.error().message;
    auto live = compute_liveness(**src, &failing);
    ASSERT_FALSE(live.ok());
    EXPECT_EQ(live.error().message, "the disk went away");
    auto checked = check_file(**src, nullptr, &failing);
    // The error has to come back as a failed Result, not as one more entry in the check's damage
    // list.
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().code, Errc::io);
}

INSTANTIATE_TEST_SUITE_P(Files, LivenessCorpus,
                         ::testing::Values("mdbtestdata/nwind.mdb", "mdbtestdata/DateTestDatabase.mdb",
                                           "mdb-reader/V2000/test.mdb", "mdb-reader/V2003/numeric.mdb",
                                           "mdb-reader/V2007/test.accdb", "mdb-reader/V2010/empty.accdb",
                                           "mdb-reader/V2016/longtext.accdb", "mdb-reader/V2016/attachments.accdb",
                                           "mdb-reader/real/ASampleDatabase.accdb",
                                           "mdb-reader/creation-date/V1997.mdb", "jackcess-encrypt/db97-enc.mdb",
                                           "jackcess-encrypt/db-enc.mdb"),
                         [](const auto& info) {
                             std::string n = info.param;
                             // GoogleTest takes only letters, digits and underscores here, so
                             // "mdbtestdata/nwind.mdb" becomes "mdbtestdata_nwind_mdb". Two paths
                             // that differ only in punctuation would clash. The cast keeps a
                             // negative char out of isalnum, where it is undefined.
                             for (auto& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Dead-page counts measured independently by the format notes' structure scanner.
struct Measured {
    const char* file;
    std::uint32_t pages;
    std::uint32_t dead;
};

class LivenessMeasured : public ::testing::TestWithParam<Measured> {};

TEST_P(LivenessMeasured, AgreesWithTheScanner) {
    auto src = PageSource::open(corpus(GetParam().file));
    ASSERT_TRUE(src.ok()) << src.error().message;
    auto live = compute_liveness(**src);
    ASSERT_TRUE(live.ok()) << live.error().message;
    // The page count is compared too, so a different copy of the file is told apart from a wrong
    // walk. For nwind.mdb, 1466 pages with 268 dead leave 1198 live.
    EXPECT_EQ((*src)->page_count(), GetParam().pages);
    EXPECT_EQ(live->dead_pages, GetParam().dead);
}

// With no name generator the cases are numbered from 0, so a row inserted in front renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Files, LivenessMeasured,
                         ::testing::Values(Measured{"mdbtestdata/nwind.mdb", 1466, 268},
                                           // Leaked long-value pages and zero pages, neither reachable nor free.
                                           Measured{"mdb-reader/V2000/test.mdb", 743, 693}));

// A reachable page that the global map marks free means the file is not understood: refuse it.
TEST(Liveness, RefusesReachedPageMarkedFree) {
    std::vector<std::uint8_t> im = bytes_of(corpus("mdb-reader/V2003/numeric.mdb"));
    // The offsets below assume 4096-byte pages, and pages 0 to 2 must all be present.
    ASSERT_GT(im.size(), 3u * 4096);
    const std::size_t page1 = 4096;
    // The 16-bit word at offset 14 of the page locates row 0; the mask keeps its low 13 bits, the
    // offset within the page.
    const std::size_t row0 = page1 + (le16(im, page1 + 14) & 0x1FFF);
    ASSERT_EQ(im[row0], 0) << "expected an inline global map";
    const std::uint32_t start = le32(im, row0 + 1);
    // A start above 2 would make the unsigned 2 - start wrap to a huge index.
    ASSERT_LE(start, 2u);
    // The bitmap follows the type byte and the 4-byte start page, with bit n standing for page
    // start + n. With start 0, page 2 is bit 2 of the first byte (0x04); with start 1 it is bit 1
    // (0x02).
    im[row0 + 5 + (2 - start) / 8] |= static_cast<std::uint8_t>(1u << ((2 - start) % 8));

    auto live = liveness_of_image(im, "free.mdb");
    ASSERT_FALSE(live.ok());
    EXPECT_EQ(live.error().code, Errc::refused);
    EXPECT_NE(live.error().message.find("page 2"), std::string::npos) << live.error().message;
}

// A page of a long-value map that no live row reaches is still checked for its type (the row scan checks
// only the pages it follows values to): overwritten with an index page's type, the walk refuses the file.
TEST(Liveness, ChecksLongValueMapPagesNoLiveRowReaches) {
    std::string file;
    // 0 means none found yet; page 0 is the header, so it cannot be a long-value page.
    std::uint32_t unreached = 0;
    // Churned copies: their long-value maps keep pages of values deleted since.
    for (const char* candidate : {"bloated/test2010-churned.accdb", "bloated/numeric2003-churned.mdb"}) {
        auto src = PageSource::open(corpus(candidate));
        ASSERT_TRUE(src.ok()) << src.error().message;
        auto live = compute_liveness(**src);
        ASSERT_TRUE(live.ok()) << live.error().message;
        for (std::uint32_t t : live->tables) {
            auto def = read_table_def(**src, t);
            ASSERT_TRUE(def.ok()) << def.error().message;
            std::vector<std::uint32_t> listed;
            for (const LongValueColumnMap& lv : def->long_value_maps)
                for (RowPointer where : {lv.owned_map, lv.free_map}) {
                    // A pointer to page 0 means the column has no such map.
                    if (where.page == 0) continue;
                    auto map = read_usage_map(**src, where, false);
                    ASSERT_TRUE(map.ok()) << map.error().message;
                    // A page in both maps is listed twice, which does no harm: only the first
                    // unreached one is wanted.
                    listed.insert(listed.end(), map->pages.begin(), map->pages.end());
                }
            if (listed.empty()) continue;
            auto owned = read_usage_map(**src, def->owned_map, true);
            ASSERT_TRUE(owned.ok()) << owned.error().message;
            std::vector<std::uint32_t> reached;
            ASSERT_TRUE(scan_table_rows(**src, *def, owned->pages, [&](const RowReference& ref) {
                            if (ref.kind == RowReference::Kind::long_value) reached.push_back(ref.where.page);
                            return ok_status();
                        }).ok());
            // Takes the first listed page that no live row's reference points to: with 40, 41 and
            // 42 listed and 40 and 42 reached, that is 41.
            for (std::uint32_t p : listed)
                if (std::find(reached.begin(), reached.end(), p) == reached.end()) {
                    unreached = p;
                    break;
                }
            // The break above leaves only the page loop; this one ends the table loop, and the
            // next the candidate loop.
            if (unreached != 0) break;
        }
        if (unreached != 0) {
            file = corpus(candidate);
            break;
        }
    }
    ASSERT_NE(unreached, 0u) << "no candidate file has a long-value map page that no live row reaches";

    std::vector<std::uint8_t> im = bytes_of(file);
    // The type is the page's first byte. Widening to size_t before multiplying keeps a high page
    // number from overflowing 32 bits.
    im[std::size_t{unreached} * 4096] = 0x04;
    auto live = liveness_of_image(im, "lval" + std::filesystem::path(file).extension().string());
    ASSERT_FALSE(live.ok()) << "page " << unreached << " of " << file;
    EXPECT_EQ(live.error().code, Errc::damaged);
    // The message must name the patched page, which shows that the walk failed there and not on
    // something else.
    EXPECT_NE(live.error().message.find("page " + std::to_string(unreached) + " should be a long-value page"),
              std::string::npos)
        << live.error().message;
}

TEST(Liveness, RefusesLockedOfficeFile) {
    auto src = PageSource::open(corpus("jackcess-encrypt/db2007-enc.accdb"));
    // Opening a locked file succeeds; it is the walk that refuses, and with unsupported, so the
    // file is not reported as damaged.
    ASSERT_TRUE(src.ok()) << src.error().message;
    auto live = compute_liveness(**src);
    ASSERT_FALSE(live.ok());
    EXPECT_EQ(live.error().code, Errc::unsupported);
}

}  // namespace
}  // namespace ordovane::engine
