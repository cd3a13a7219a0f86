// Table definitions built by hand: what is read, and every inconsistency refused as damage.

#include <gtest/gtest.h>

#include <functional>

#include "engine/page_source.h"
#include "engine/structure/table_def.h"
#include "reader_fixture.h"

namespace ordovane::engine {
namespace {

using testing::SyntheticFile;

// A Jet4 definition on page 2: one Long column "Id", no indexes, owned map at page 1 row 0, free map at
// page 1 row 1, and a long-value column map record for column 0.
void write_definition(SyntheticFile& f) {
    auto p = f.page(2);
    p[0] = 0x02;
    p[1] = 0x01;
    put_le32(p, 16, 7);       // rows
    p[40] = 0x4E;             // user table
    put_le16(p, 45, 1);       // columns
    put_le32(p, 55, (1u << 8) | 0);
    put_le32(p, 59, (1u << 8) | 1);
    std::size_t c = 63;
    p[c] = static_cast<std::uint8_t>(ColumnType::int32);
    put_le16(p, c + 5, 0);    // column number
    p[c + 15] = kColumnFixed;
    put_le16(p, c + 23, 4);
    std::size_t n = c + 25;
    put_le16(p, n, 4);
    p[n + 2] = 'I';
    p[n + 4] = 'd';
    std::size_t lv = n + 6;
    put_le16(p, lv, 0);
    put_le32(p, lv + 2, (3u << 8) | 0);
    put_le32(p, lv + 6, 0);
    put_le16(p, lv + 10, 0xFFFF);
}

TEST(TableDef, ReadsAHandBuiltDefinition) {
    SyntheticFile f(Version::jet4, 4);
    write_definition(f);
    auto src = PageSource::open(f.write());
    ASSERT_TRUE(src.ok());
    auto t = read_table_def(**src, 2);
    ASSERT_TRUE(t.ok()) << t.error().message;
    EXPECT_EQ(t->row_count, 7u);
    EXPECT_EQ(t->table_type, 0x4E);
    ASSERT_EQ(t->columns.size(), 1u);
    EXPECT_EQ(t->columns[0].name, "Id");
    EXPECT_TRUE(t->columns[0].fixed());
    EXPECT_EQ(t->owned_map, (RowPointer{1, 0}));
    EXPECT_EQ(t->free_map, (RowPointer{1, 1}));
    ASSERT_EQ(t->long_value_maps.size(), 1u);
    EXPECT_EQ(t->long_value_maps[0].owned_map, (RowPointer{3, 0}));
    // Every pointer field is recorded with its offset: next page, the two maps, the column map's two.
    ASSERT_EQ(t->pointers.size(), 5u);
    EXPECT_EQ(t->pointers[0].kind, PointerKind::tdef_next);
    EXPECT_EQ(t->pointers[1].logical_offset, 55u);
    EXPECT_EQ(t->pointers[2].logical_offset, 59u);
    EXPECT_EQ(t->pointers[3].kind, PointerKind::lval_owned_map);
    EXPECT_EQ(t->pointers[3].value, (3u << 8));
}

TEST(TableDef, RefusesDamagedDefinitions) {
    struct Case {
        const char* name;
        std::function<void(SyntheticFile&)> spoil;
    };
    const Case cases[] = {
        {"not a definition page", [](SyntheticFile& f) { f.page(2)[0] = 0x01; }},
        {"chain loops to itself", [](SyntheticFile& f) { put_le32(f.page(2), 4, 2); }},
        {"chain leaves the file", [](SyntheticFile& f) { put_le32(f.page(2), 4, 99); }},
        {"chain reaches a data page", [](SyntheticFile& f) {
             put_le32(f.page(2), 4, 3);
             f.data_page(3, 2, {});
         }},
        {"more columns than bytes", [](SyntheticFile& f) { put_le16(f.page(2), 45, 400); }},
        {"impossible index count", [](SyntheticFile& f) { put_le32(f.page(2), 51, 5000); }},
        {"logical index naming a missing index", [](SyntheticFile& f) { put_le32(f.page(2), 47, 1); }},
        {"name longer than the definition", [](SyntheticFile& f) { put_le16(f.page(2), 63 + 25, 9000); }},
    };
    for (const auto& c : cases) {
        SyntheticFile f(Version::jet4, 4);
        write_definition(f);
        c.spoil(f);
        auto src = PageSource::open(f.write());
        ASSERT_TRUE(src.ok());
        auto t = read_table_def(**src, 2);
        ASSERT_FALSE(t.ok()) << c.name;
        EXPECT_EQ(t.error().code, Errc::damaged) << c.name;
    }
}

}  // namespace
}  // namespace ordovane::engine
