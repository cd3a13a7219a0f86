#include "engine/liveness.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/page_source.h"
#include "engine/usage_map.h"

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

TEST(Liveness, RefusesLockedOfficeFile) {
    auto src = PageSource::open(corpus("jackcess-encrypt/db2007-enc.accdb"));
    ASSERT_TRUE(src.ok()) << src.error().message;
    auto live = compute_liveness(**src);
    ASSERT_FALSE(live.ok());
    EXPECT_EQ(live.error().code, Errc::unsupported);
}

}  // namespace
}  // namespace ordovane::engine
