#include "engine/liveness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/page_source.h"
#include "engine/structure/usage_map.h"

namespace ordovane::engine {
namespace {

std::string corpus(const std::string& rel) { return std::string(ORDOVANE_CORPUS_DIR) + "/" + rel; }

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
    for (std::uint32_t p : {0u, 1u, 2u}) EXPECT_TRUE(live->live(p)) << "page " << p;
    EXPECT_EQ(live->role[0], PageRole::header);
    EXPECT_EQ(live->role[2], PageRole::table_def);
    std::uint32_t typed = 0;
    for (int t = 0; t < 256; ++t) {
        if (live->live_by_type[t] == 0) continue;
        typed += live->live_by_type[t];
        EXPECT_LE(t, 5) << "live pages of type " << t;
    }
    EXPECT_EQ(typed, live->live_pages);
    EXPECT_EQ(live->live_by_type[0], 1u);  // only the header page
    auto free_map = read_global_free_map(**src);
    ASSERT_TRUE(free_map.ok());
    for (std::uint32_t p : free_map->pages) EXPECT_FALSE(live->live(p)) << "page " << p << " is free but live";
    EXPECT_GE(live->tables.size(), 1u);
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
    EXPECT_EQ((*src)->page_count(), GetParam().pages);
    EXPECT_EQ(live->dead_pages, GetParam().dead);
}

INSTANTIATE_TEST_SUITE_P(Files, LivenessMeasured,
                         ::testing::Values(Measured{"mdbtestdata/nwind.mdb", 1466, 268},
                                           // Leaked long-value pages and zero pages, neither reachable nor free.
                                           Measured{"mdb-reader/V2000/test.mdb", 743, 693}));

// A reachable page that the global map marks free means the file is not understood: refuse it.
TEST(Liveness, RefusesReachedPageMarkedFree) {
    const std::string source = corpus("mdb-reader/V2003/numeric.mdb");
    std::ifstream in(source, std::ios::binary);
    std::vector<std::uint8_t> im((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(im.size(), 3u * 4096);
    const std::size_t page1 = 4096;
    const std::size_t row0 = page1 + (le16(im, page1 + 14) & 0x1FFF);
    ASSERT_EQ(im[row0], 0) << "expected an inline global map";
    const std::uint32_t start = le32(im, row0 + 1);
    ASSERT_LE(start, 2u);
    im[row0 + 5 + (2 - start) / 8] |= static_cast<std::uint8_t>(1u << ((2 - start) % 8));

    std::string dir = (std::filesystem::temp_directory_path() / "ordovane-live-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/free.mdb";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(im.data()),
                                                static_cast<std::streamsize>(im.size()));
    auto src = PageSource::open(path);
    ASSERT_TRUE(src.ok()) << src.error().message;
    auto live = compute_liveness(**src);
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(live.ok());
    EXPECT_EQ(live.error().code, Errc::refused);
    EXPECT_NE(live.error().message.find("page 2"), std::string::npos) << live.error().message;
}

TEST(Liveness, RefusesLockedOfficeFile) {
    auto src = PageSource::open(corpus("jackcess-encrypt/db2007-enc.accdb"));
    ASSERT_TRUE(src.ok()) << src.error().message;
    auto live = compute_liveness(**src);
    ASSERT_FALSE(live.ok());
    EXPECT_EQ(live.error().code, Errc::unsupported);
}

}  // namespace
}  // namespace ordovane::engine
