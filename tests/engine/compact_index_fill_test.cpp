// Index fill after compaction: leaves keep a tenth of their entry area free, so every rebuilt index takes
// at most 15% more pages than the same entries packed full. Also the fill parameter of build_index on
// small made-up indexes, and what the entry-at-a-time builder under it refuses.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_manifest.h"
#include "engine/catalog.h"
#include "engine/compact/compact.h"
#include "engine/structure/index_builder.h"
#include "engine/structure/index_page.h"
#include "engine/structure/index_tree.h"
#include "engine/page_source.h"
#include "engine/structure/table_def.h"

namespace {

namespace fs = std::filesystem;
using namespace ordovane::engine;
using namespace ordovane::engine::compact;

// Pages build_index would take for `entries`, writing nothing.
std::size_t pages_at_fill(const std::vector<IndexEntry>& entries, const IndexPageLayout& layout, std::uint32_t owner,
                          unsigned fill) {
    // Page numbers are handed out from 1 and lead nowhere, since the write callback drops the
    // images; what counts is how many pages the builder lists.
    std::uint32_t next = 1;
    auto built = build_index(
        entries, layout, owner, [&] { return next++; },
        [](std::uint32_t, std::vector<std::uint8_t>) { return ok_status(); }, fill);
    EXPECT_TRUE(built) << built.error().message;
    // A failed build has already been recorded as a test failure; the 0 just lets the caller go
    // on.
    return built ? built->pages.size() : 0;
}

// The allowed page count over `full` pages: 15% more, rounded up.
std::size_t allowed(std::size_t full) {
    // Rounding up leaves room for small indexes: 1 full page allows 2, 3 allow 4 (3.45) and 10
    // allow 12 (11.5).
    return std::max(full, static_cast<std::size_t>(std::ceil(static_cast<double>(full) * 1.15)));
}

// file name below the corpus folder -> password, from the corpus manifest.
std::map<std::string, std::string> manifest_passwords() {
    std::map<std::string, std::string> out;
    // Should a file be listed twice, the later row's password replaces the earlier one.
    for (const auto& row : ordovane::engine::testing::read_corpus_manifest(ORDOVANE_CORPUS_DIR)) out[row.file] = row.password;
    return out;
}

// Gives each test an empty scratch folder for compacted files. The process id in its name keeps
// test processes running side by side apart, and SetUp clears what an earlier run with the same id
// may have left.
class CompactIndexFill : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ordovane-index-fill-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Compacts each file in the bloated folder, walks the indexes of the result and packs the entries
// found there again at 100%. That second count is the baseline, so the test needs no stored page
// numbers.
TEST_F(CompactIndexFill, EveryIndexOfACompactedBloatedFileIsWithinFifteenPercentOfFull) {
    const auto passwords = manifest_passwords();
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(ORDOVANE_CORPUS_DIR) / "bloated"))
        if (e.is_regular_file()) files.push_back(e.path());
    // Directory iteration has no fixed order; sorting keeps the output the same from run to run.
    std::sort(files.begin(), files.end());
    // With no files the loop below would check nothing and the test would still pass.
    ASSERT_FALSE(files.empty());

    for (const fs::path& src : files) {
        SCOPED_TRACE(src.filename().string());
        CompactOptions options;
        // Manifest names are relative to the corpus folder, hence the "bloated/" prefix. A file
        // without a row is compacted with the default options.
        if (auto it = passwords.find("bloated/" + src.filename().string()); it != passwords.end())
            options.password = it->second;
        const fs::path out = dir_ / src.filename();
        auto report = compact_database(src, out, options);
        ASSERT_TRUE(report) << report.error().message;

        auto opened = PageSource::open(out);
        ASSERT_TRUE(opened) << opened.error().message;
        const PageSource& db = **opened;
        const auto layout = IndexPageLayout::for_format(db.format().jet3(), db.page_size());
        // The limit is in bytes and rounds down, the same arithmetic as in the test of made-up
        // indexes below.
        const std::size_t leaf_limit = layout.entry_capacity() * kDefaultLeafFillPercent / 100;
        const PageReader reader = page_reader(db);
        auto catalog = read_catalog(db);
        ASSERT_TRUE(catalog) << catalog.error().message;

        std::size_t indexes = 0, actual_total = 0, full_total = 0;
        std::vector<std::uint8_t> page(db.page_size());
        for (const CatalogEntry& table : *catalog) {
            if (!table.is_local_table()) continue;
            auto def = read_table_def(db, table.table_page());
            ASSERT_TRUE(def) << table.name << ": " << def.error().message;
            for (std::size_t i = 0; i < def->physical_indexes.size(); ++i) {
                SCOPED_TRACE(table.name + ", index " + std::to_string(i));
                std::vector<IndexEntry> entries;
                // One walk yields both halves of the comparison: the callback collects the entries
                // in tree order, and the result lists the pages the index really takes.
                auto tree = walk_index(reader, db.page_count(), layout, def->physical_indexes[i].root_page, def->page,
                                       [&](const IndexEntry& e, std::uint32_t) {
                                           entries.push_back(e);
                                           return ok_status();
                                       });
                ASSERT_TRUE(tree) << tree.error().message;

                // No leaf holds more than its share of the entry area (a lone root leaf may be full).
                for (std::uint32_t no : tree->pages) {
                    if (tree->depth == 1) break;
                    ASSERT_TRUE(reader(no, MutableBytes(page)));
                    auto decoded = decode_index_page(Bytes(page), layout);
                    ASSERT_TRUE(decoded) << decoded.error().message;
                    // A leaf with a single entry is exempt, because one entry cannot be divided
                    // and may by itself be larger than the share.
                    if (decoded->leaf && decoded->entries.size() > 1) {
                        EXPECT_LE(decoded->entry_bytes, leaf_limit) << "leaf page " << no;
                    }
                }

                // Page numbers from the walked tree must not get into the rebuilt one, so the
                // entries go in without a child.
                for (IndexEntry& e : entries) e.child = 0;
                const std::size_t actual = tree->pages.size();
                const std::size_t full = pages_at_fill(entries, layout, def->page, 100);
                // Fewer pages than the full packing would mean that the baseline is not the
                // smallest tree, which would make the upper bound below worthless.
                EXPECT_GE(actual, full) << tree->entries << " entries";
                EXPECT_LE(actual, allowed(full)) << tree->entries << " entries";
                ++indexes;
                actual_total += actual;
                full_total += full;
            }
        }
        // A file in which no index was found would otherwise pass without a single comparison.
        EXPECT_GT(indexes, 0u);
        std::cout << "[          ] " << src.filename().string() << ": " << indexes << " indexes, " << actual_total
                  << " pages (" << full_total << " at full leaves)\n";
    }
}

// Entries with keys of `key_size` bytes that share no prefix beyond their first byte.
std::vector<IndexEntry> made_up_entries(std::size_t count, std::size_t key_size) {
    // Needs a key_size of at least 2, because key[1] is written unconditionally. From 3 bytes on,
    // bytes 1 and 2 hold i with the high byte first, so keys differ for up to 65536 entries: i =
    // 300 gives 1 and 44.
    std::vector<IndexEntry> out;
    for (std::size_t i = 0; i < count; ++i) {
        IndexEntry e;
        e.key.assign(key_size, 0);
        e.key[0] = 0x7F;
        // Fills the key with bytes of a multiplicative hash, taken in turn by b % 4, so that
        // neighbouring keys differ in their tails too and leave little for prefix compression to
        // save.
        for (std::size_t b = 1; b < key_size; ++b) e.key[b] = static_cast<std::uint8_t>((i * 2654435761u) >> (b % 4 * 8));
        e.key[1] = static_cast<std::uint8_t>(i >> 8);
        if (key_size > 2) e.key[2] = static_cast<std::uint8_t>(i);
        // A row page of its own for each entry keeps entries distinct even where short keys
        // coincide.
        e.row = RowPointer{static_cast<std::uint32_t>(100 + i), 0};
        out.push_back(std::move(e));
    }
    // The builder refuses entries out of order, so they are sorted by the comparison the tests
    // also use to check the walk.
    std::sort(out.begin(), out.end(), [](const IndexEntry& a, const IndexEntry& b) { return compare_index_entries(a, b) < 0; });
    return out;
}

// Builds each index into a map of page images, checks the leaves one by one, then walks the tree
// through a reader over the same map. The walk shows that the pages are linked properly, which the
// size check alone cannot.
TEST(BuildIndexFill, LeavesStayWithinTheirShareAndTheTreeWalks) {
    struct Case {
        const char* name;
        IndexPageLayout layout;
        std::size_t entries, key_size;
        unsigned fill;
    };
    const Case cases[] = {
        {"jet4 small keys 90%", IndexPageLayout::jet4(), 3000, 5, 90},
        {"jet4 wide keys 90%", IndexPageLayout::jet4(), 800, 60, 90},
        {"jet4 wide keys 50%", IndexPageLayout::jet4(), 800, 60, 50},
        {"jet3 small keys 90%", IndexPageLayout::jet3(), 2000, 5, 90},
        {"jet4 full leaves", IndexPageLayout::jet4(), 3000, 5, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = made_up_entries(c.entries, c.key_size);
        constexpr std::uint32_t kOwner = 2;
        std::map<std::uint32_t, std::vector<std::uint8_t>> images;
        // Once the build is done, next is one past the highest number handed out, so it can serve
        // as the page count for the walk below.
        std::uint32_t next = 10;
        auto built = build_index(
            entries, c.layout, kOwner, [&] { return next++; },
            [&](std::uint32_t no, std::vector<std::uint8_t> image) {
                images[no] = std::move(image);
                return ok_status();
            },
            c.fill);
        ASSERT_TRUE(built) << built.error().message;

        const std::size_t limit = c.layout.entry_capacity() * c.fill / 100;
        std::size_t leaves = 0;
        for (const auto& [no, image] : images) {
            auto page = decode_index_page(Bytes(image), c.layout);
            ASSERT_TRUE(page) << page.error().message;
            // The fill share is checked for leaves; pages higher in the tree are passed over.
            if (!page->leaf) continue;
            ++leaves;
            EXPECT_LE(page->entry_bytes, limit) << "page " << no;
        }
        // A lone root leaf may be filled past its share, so the limit above means something only
        // when the entries spread over several leaves.
        EXPECT_GT(leaves, 1u);

        PageReader reader = [&](std::uint32_t no, MutableBytes out) -> Status {
            auto it = images.find(no);
            // A link to a page the builder numbered but did not write makes the walk fail here
            // instead of reading stale bytes.
            if (it == images.end()) return make_error(Errc::damaged, "page " + std::to_string(no) + " was not written");
            std::copy(it->second.begin(), it->second.end(), out.begin());
            return ok_status();
        };
        std::vector<IndexEntry> walked;
        auto tree = walk_index(reader, next, c.layout, built->root, kOwner, [&](const IndexEntry& e, std::uint32_t) {
            walked.push_back(e);
            return ok_status();
        });
        ASSERT_TRUE(tree) << tree.error().message;
        // Equal counts mean the walk reached as many pages as the builder listed, so none was
        // written and left unlinked.
        EXPECT_EQ(tree->pages.size(), built->pages.size());
        ASSERT_EQ(walked.size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(compare_index_entries(walked[i], entries[i]), 0) << i;
    }
}

// Compares page counts at 100, 90 and 50 percent, then looks at the border between one page and
// several, and last at fill values just outside the range.
TEST(BuildIndexFill, LowerFillTakesMorePagesAndOutOfRangeFillIsRefused) {
    const auto entries = made_up_entries(3000, 8);
    const auto layout = IndexPageLayout::jet4();
    const std::size_t full = pages_at_fill(entries, layout, 2, 100);
    const std::size_t ninety = pages_at_fill(entries, layout, 2, 90);
    EXPECT_GT(ninety, full);
    EXPECT_LE(ninety, allowed(full));
    EXPECT_GT(pages_at_fill(entries, layout, 2, 50), ninety);
    // The most entries one full leaf holds stay in one page at any fill.
    std::size_t n = 1;
    while (pages_at_fill(made_up_entries(n + 1, 8), layout, 2, 100) == 1) ++n;
    EXPECT_EQ(pages_at_fill(made_up_entries(n, 8), layout, 2, 90), 1u) << n;
    EXPECT_EQ(pages_at_fill(made_up_entries(n, 8), layout, 2, 50), 1u) << n;
    EXPECT_EQ(pages_at_fill(made_up_entries(n + 1, 8), layout, 2, 90), 3u) << n;  // two leaves and a root
    // The values directly below 1 and above 100 have to come back as an error, not be clamped to
    // the nearest usable fill.
    for (unsigned bad : {0u, 101u}) {
        auto built = build_index(
            entries, layout, 2, [] { return 1u; }, [](std::uint32_t, std::vector<std::uint8_t>) { return ok_status(); },
            bad);
        ASSERT_FALSE(built) << bad;
        EXPECT_EQ(built.error().code, Errc::refused);
    }
}

TEST(BuildIndexFill, AnIndexWithoutEntriesIsOneEmptyLeafAtAnyFill) {
    const auto layout = IndexPageLayout::jet4();
    for (unsigned fill : {50u, 90u, 100u}) {
        SCOPED_TRACE(fill);
        std::map<std::uint32_t, std::vector<std::uint8_t>> images;
        std::uint32_t next = 7;
        auto built = build_index(
            {}, layout, 2, [&] { return next++; },
            [&](std::uint32_t no, std::vector<std::uint8_t> image) {
                images[no] = std::move(image);
                return ok_status();
            },
            fill);
        ASSERT_TRUE(built) << built.error().message;
        EXPECT_EQ(built->root, 7u);
        EXPECT_EQ(built->pages, std::vector<std::uint32_t>{7u});
        // This check has to precede images[7] below, which would insert an empty image if the page
        // had not been written.
        ASSERT_EQ(images.count(7), 1u);
        auto page = decode_index_page(Bytes(images[7]), layout);
        ASSERT_TRUE(page) << page.error().message;
        EXPECT_TRUE(page->leaf);
        EXPECT_TRUE(page->entries.empty());
    }
}

// Feeds entries 0 to at in order and then entries[again]. In the last case 0 to 500 go in and
// entry 10 follows, when the leaf it would belong to is already written; the order check must
// therefore outlast the page being filled.
TEST(BuildIndexFill, EntriesOutOfOrderOrRepeatedAreRefused) {
    const auto layout = IndexPageLayout::jet4();
    const auto entries = made_up_entries(600, 8);  // more than one leaf
    struct Case {
        const char* name;
        std::size_t at;  // the entry that comes again instead of entry at + 1
        std::size_t again;
    };
    const Case cases[] = {
        {"repeated in the first page", 3, 3},
        {"earlier in the first page", 5, 1},
        {"repeated after leaves were written", 500, 500},
        {"earlier than a written leaf", 500, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexTreeBuilder builder(layout, 2, [n = 1u]() mutable { return n++; },
                                 [](std::uint32_t, std::vector<std::uint8_t>) { return ok_status(); });
        for (std::size_t i = 0; i <= c.at; ++i) ASSERT_TRUE(builder.add(entries[i])) << i;
        auto st = builder.add(entries[c.again]);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().code, Errc::refused);
        // A refused entry spoils the whole index: finish must fail too, so a caller that overlooks
        // the error from add cannot end up with a tree that lacks an entry.
        EXPECT_FALSE(builder.finish());
    }
}

TEST(BuildIndexFill, ABuilderTakesTheNextIndexAfterFinishingOne) {
    // The second index of a builder (after one of many leaves, or one of a single page) is the one a
    // fresh builder makes.
    const auto layout = IndexPageLayout::jet4();
    using Images = std::map<std::uint32_t, std::vector<std::uint8_t>>;
    // 600 entries leave several finished leaves and upper levels behind, 20 a single page; either
    // kind of leftover state could leak into the second index.
    for (std::size_t first_count : {600u, 20u}) {
        SCOPED_TRACE(first_count);
        const auto first = made_up_entries(first_count, 8);
        const auto second = made_up_entries(900, 6);
        Images reused, fresh;
        std::uint32_t next = 1;
        IndexTreeBuilder builder(layout, 2, [&] { return next++; }, [&](std::uint32_t no, std::vector<std::uint8_t> image) {
            reused[no] = std::move(image);
            return ok_status();
        });
        for (const IndexEntry& e : first) ASSERT_TRUE(builder.add(e));
        ASSERT_TRUE(builder.finish());
        // Page numbers are part of the images and of the result, so the fresh build must start
        // from the number the reused builder had reached.
        const std::uint32_t start = next;
        // Drops the pages of the first index, leaving those of the second for the comparison.
        reused.clear();
        for (const IndexEntry& e : second) ASSERT_TRUE(builder.add(e));
        auto again = builder.finish();
        ASSERT_TRUE(again) << again.error().message;

        std::uint32_t fresh_next = start;
        auto built = build_index(
            second, layout, 2, [&] { return fresh_next++; },
            [&](std::uint32_t no, std::vector<std::uint8_t> image) {
                fresh[no] = std::move(image);
                return ok_status();
            });
        ASSERT_TRUE(built) << built.error().message;
        EXPECT_EQ(again->root, built->root);
        EXPECT_EQ(again->pages, built->pages);
        // Compares whole images byte for byte under their page numbers, so a leftover prefix, link
        // or count from the first index would show.
        EXPECT_EQ(reused, fresh);
    }
}

}  // namespace

