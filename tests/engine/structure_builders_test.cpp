// Builders against their decoders: what a builder makes, the structure's one decoder reads back the same.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/structure/data_page_builder.h"
#include "engine/structure/long_value.h"
#include "engine/structure/long_value_builder.h"
#include "engine/structure/row.h"
#include "engine/structure/row_builder.h"
#include "engine/structure/table_def.h"
#include "engine/structure/table_def_builder.h"
#include "engine/structure/usage_map.h"
#include "engine/structure/usage_map_builder.h"

namespace ordovane::engine {
namespace {

using Parts = std::vector<std::vector<std::uint8_t>>;

// Checks builders by round trip: each test makes bytes with a builder, reads them with the
// matching parser and compares the result with the input. Rows, long values, usage maps and table
// definitions each have a test, and the tests share no state. The inputs sit at the edges where a
// builder changes form, such as one variable column more than fits in place or one page more than
// an inline map covers. The table definition test goes one round further, rewriting the pointers
// its first parse recorded and parsing again.
TEST(RowBuilder, BuildsRowsTheDecoderSplitsBack) {
    const Format format = format_for(Version::ace12);
    struct Case {
        const char* name;
        std::uint16_t columns;
        std::vector<std::uint8_t> fixed;
        Parts variable;
        std::vector<std::uint8_t> mask;
    };
    // Rows with many variable columns: their offsets no longer fit where a row keeps them in place.
    auto many = [](std::size_t n) {
        Parts parts;
        // Lengths cycle through 0, 1 and 2 bytes, so empty values stand between filled ones:
        // column 3 is empty, column 4 is "e" and column 5 is "ff".
        for (std::size_t i = 0; i < n; ++i) parts.push_back(std::vector<std::uint8_t>(i % 3, static_cast<std::uint8_t>('a' + i % 26)));
        return parts;
    };
    // A row of n variable columns has n + 1 offsets, the last one marking the end of the data, so
    // kInline offsets serve kInline - 1 columns.
    const std::size_t in_place = VarOffsets::kInline - 1;
    // The mask has one bit per column, rounded up to whole bytes: nine columns take (9 + 7) / 8 =
    // 2 bytes, all nine bits set being 0xFF, 0x01.
    const Case cases[] = {
        {"variable columns filling the offsets held in place", static_cast<std::uint16_t>(in_place), {}, many(in_place),
         std::vector<std::uint8_t>((in_place + 7) / 8, 0xFF)},
        {"one variable column more than held in place", static_cast<std::uint16_t>(in_place + 1), {}, many(in_place + 1),
         std::vector<std::uint8_t>((in_place + 8) / 8, 0xFF)},
        {"fixed only", 3, {1, 2, 3, 4}, {}, {0x07}},
        {"variable only", 2, {}, {{'a', 'b'}, {'c'}}, {0x03}},
        {"empty variable values", 3, {9}, {{}, {'x'}, {}}, {0x07}},
        {"nine columns, two mask bytes", 9, {1, 2}, {{'v'}}, {0xFF, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableDef table;
        // The number of variable columns is the one thing set in the definition; the rest stays at
        // its defaults.
        table.var_col_count = static_cast<std::uint16_t>(c.variable.size());
        const auto row = build_row(format, c.columns, c.fixed, c.variable, c.mask);
        auto cracked = crack_row(format, table, row);
        ASSERT_TRUE(cracked) << cracked.error().message;
        EXPECT_EQ(cracked->column_count, c.columns);
        EXPECT_EQ(std::vector<std::uint8_t>(cracked->null_mask.begin(), cracked->null_mask.end()), c.mask);
        // The two ends bound the fixed area, so the difference is its length in bytes: 4 for the
        // fixed only case, 0 for the variable only one.
        EXPECT_EQ(cracked->fixed_end - cracked->fixed_start, c.fixed.size());
        if (c.variable.empty()) continue;
        ASSERT_EQ(cracked->var_offsets.size(), c.variable.size() + 1);
        for (std::size_t i = 0; i < c.variable.size(); ++i) {
            // Each value runs from its own offset to the next. For "ab" and "c" the offsets are s,
            // s + 2 and s + 3; an empty value has two equal offsets.
            Bytes got = Bytes(row).subspan(cracked->var_offsets[i], cracked->var_offsets[i + 1] - cracked->var_offsets[i]);
            EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), c.variable[i]) << "variable column " << i;
        }
    }
}

// Covers the field kept in the row, the rows of a chain, and the choice between the three storage
// kinds.
TEST(LongValueBuilder, FieldsReadBackAndStorageFollowsSize) {
    const Layout& l = jet4_layout();
    const std::vector<std::uint8_t> data{'m', 'e', 'm', 'o'};
    auto inline_field = inline_long_value_field(data);
    auto ref = parse_long_value_ref(inline_field);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->storage, LongValueStorage::inline_data);
    EXPECT_EQ(std::vector<std::uint8_t>(ref->inline_data.begin(), ref->inline_data.end()), data);

    // Both kinds that store the data elsewhere must give back the same length and first row,
    // differing in the storage kind alone.
    for (auto storage : {LongValueStorage::single_row, LongValueStorage::chained}) {
        auto field = long_value_field(storage, 5000, RowPointer{77, 3});
        auto r = parse_long_value_ref(field);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->storage, storage);
        EXPECT_EQ(r->length, 5000u);
        EXPECT_EQ(r->first, (RowPointer{77, 3}));
    }
    auto chain = long_value_chain_row(RowPointer{5, 1}, data);
    EXPECT_EQ(long_value_chain_next(chain), (RowPointer{5, 1}));
    // A chain row is the pointer to the next row followed by the data, here the header plus four
    // bytes.
    EXPECT_EQ(chain.size(), kLongValueChainData + data.size());
    // The largest piece of a chain plus its header fills the largest long-value row exactly, so a
    // full piece neither overflows nor wastes room.
    EXPECT_EQ(long_value_chain_data(l) + kLongValueChainData, l.max_lval_row);

    struct Case {
        std::size_t size, row_room;
        LongValueStorage expect;
    };
    // Each limit is tried on both sides. A value stays inline only if it is within the inline
    // maximum and the row has room for it, so one byte less room already moves it out. Past
    // max_lval_row a single row no longer holds it and it is chained.
    for (const Case& c : {Case{kLongValueInlineMax, 1000, LongValueStorage::inline_data},
                          Case{kLongValueInlineMax, kLongValueInlineMax - 1, LongValueStorage::single_row},
                          Case{kLongValueInlineMax + 1, 1000, LongValueStorage::single_row},
                          Case{l.max_lval_row, 1000, LongValueStorage::single_row},
                          Case{l.max_lval_row + 1, 1000, LongValueStorage::chained}})
        EXPECT_EQ(choose_long_value_storage(l, c.size, c.row_room), c.expect) << c.size << " in " << c.row_room;
}

TEST(UsageMapBuilder, InlineWhileTheRangeFitsOneRowThenBitmapPages) {
    const Format format = format_for(Version::jet4);
    // The widest page range an inline map can cover: the bytes left in the largest row after the
    // header and a margin of 64, times 8 pages per byte.
    const std::size_t widest = (DataPageBuilder::max_row_size(*format.layout) - kUsageMapInlineBitmap - 64) * 8;
    const std::uint32_t span = format.layout->reference_map_span();
    struct Case {
        const char* name;
        std::vector<std::uint32_t> pages;
        std::size_t row_size;
        std::size_t bitmap_pages;
    };
    // The widest range runs from 8 to 8 + widest - 1, both included, and takes widest / 8 bytes;
    // its neighbour adds one page and tips over to bitmap pages. Reference rows keep the same
    // size, 17 slots of four bytes, whether one or two are used. In the last case the pages lie a
    // whole span apart, so they fall in different slots.
    const Case cases[] = {
        {"no pages: the standard row", {}, kUsageMapInlineBitmap + 64, 0},
        {"a few pages", {9, 10, 17}, kUsageMapInlineBitmap + 64, 0},
        {"the widest inline range", {8, static_cast<std::uint32_t>(8 + widest - 1)}, kUsageMapInlineBitmap + widest / 8, 0},
        {"one page wider", {8, static_cast<std::uint32_t>(8 + widest)}, kUsageMapReferenceSlots + 4 * 17, 1},
        {"two slots", {8, span + 8}, kUsageMapReferenceSlots + 4 * 17, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stands in for the page allocator. Known numbers from 1000 up let the test tell which
        // page was asked for first.
        std::uint32_t next = 1000;
        BuiltUsageMap map = build_usage_map(format, c.pages, [&] { return next++; });
        EXPECT_EQ(map.row.size(), c.row_size);
        ASSERT_EQ(map.bitmap_pages.size(), c.bitmap_pages);
        if (c.bitmap_pages == 0) {
            // Inline: each listed page has its bit, and no other bit is set.
            const std::uint32_t start = le32(map.row, kUsageMapInlineStart);
            // Scanning bytes and bits upwards yields ascending pages, so the case lists must be
            // ascending too. With a start of 8, pages 9 and 10 are bits 1 and 2 of the first byte,
            // and page 17 is bit 1 of the second.
            std::vector<std::uint32_t> got;
            for (std::size_t i = kUsageMapInlineBitmap; i < map.row.size(); ++i)
                for (int b = 0; b < 8; ++b)
                    if (map.row[i] & (1u << b)) got.push_back(start + static_cast<std::uint32_t>((i - kUsageMapInlineBitmap) * 8 + b));
            EXPECT_EQ(got, c.pages);
            continue;
        }
        // Reference: slots name the bitmap pages in order, numbered as handed out.
        for (std::size_t k = 0; k < map.bitmap_pages.size(); ++k) {
            EXPECT_EQ(map.bitmap_pages[k].first, 1000 + k);
            EXPECT_EQ(map.bitmap_pages[k].second[0], static_cast<std::uint8_t>(PageType::usage_map));
        }
        EXPECT_EQ(le32(map.row, kUsageMapReferenceSlots), 1000u);
    }
}

// Goes through three stages on one definition: encode and parse, rewrite every pointer and parse
// again, then grow it until the encoder must refuse.
TEST(TableDefBuilder, NewDefinitionParsesBackWithItsPointersRecorded) {
    const Format format = format_for(Version::jet4);
    TableDef d;
    d.row_count = 42;
    d.table_type = 0x4E;
    d.owned_map = RowPointer{3, 0};
    d.free_map = RowPointer{3, 1};
    // The position argument means two things: a byte offset in the fixed area for a fixed column,
    // an index among the variable columns for any other.
    auto add = [&](const char* name, ColumnType type, std::uint16_t number, bool fixed, std::uint16_t where, std::uint16_t length) {
        Column c;
        c.name = name;
        c.raw_type = static_cast<std::uint8_t>(type);
        c.number = number;
        c.flags = fixed ? kColumnFixed : 0;
        (fixed ? c.fixed_offset : c.var_index) = where;
        c.length = length;
        d.columns.push_back(c);
    };
    add("Id", ColumnType::int32, 0, true, 0, 4);
    // The accented letter shows that names outside ASCII survive the round trip.
    add("Név", ColumnType::text, 1, false, 0, 100);
    add("Notes", ColumnType::memo, 2, false, 1, 0);
    d.max_cols = 3;
    d.var_col_count = 2;
    PhysicalIndex pk;
    pk.columns = {IndexColumn{0, 0x01}};
    pk.usage_map = RowPointer{3, 2};
    pk.root_page = 9;
    pk.flags = 0x09;
    d.physical_indexes.push_back(pk);
    LogicalIndex lk;
    lk.name = "PrimaryKey";
    lk.type = 1;
    d.logical_indexes.push_back(lk);
    d.long_value_maps.push_back(LongValueColumnMap{2, RowPointer{3, 3}, RowPointer{3, 4}, 0});

    auto page = encode_table_def(format, d, 41, {42});
    ASSERT_TRUE(page) << page.error().message;
    ASSERT_EQ(page->size(), format.page_size());
    auto back = parse_table_def(*page, format, 1252, 2);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->row_count, 42u);
    ASSERT_EQ(back->columns.size(), 3u);
    EXPECT_EQ(back->columns[1].name, "Név");
    EXPECT_EQ(back->columns[1].length, 100);
    ASSERT_EQ(back->physical_indexes.size(), 1u);
    EXPECT_EQ(back->physical_indexes[0].root_page, 9u);
    EXPECT_EQ(back->physical_indexes[0].usage_map, (RowPointer{3, 2}));
    EXPECT_EQ(back->physical_indexes[0].flags, 0x09);
    ASSERT_EQ(back->logical_indexes.size(), 1u);
    EXPECT_EQ(back->logical_indexes[0].name, "PrimaryKey");
    EXPECT_FALSE(back->logical_indexes[0].foreign_key());
    ASSERT_EQ(back->long_value_maps.size(), 1u);
    EXPECT_EQ(back->long_value_maps[0].free_map, (RowPointer{3, 4}));

    // Every recorded pointer field, rewritten through the builder, is what a fresh parse sees.
    TableDefBuilder builder(*back);
    for (const PointerField& f : back->pointers) {
        // The encoding decides which setter fits: row pointers take a page and a row, the others a
        // page number alone. Pointers to related tables are left as they are.
        if (f.encoding == PointerEncoding::rp_le) builder.set_row_pointer(f, RowPointer{500, 7});
        else if (f.kind != PointerKind::related_table) builder.set_page(f, 600);
    }
    builder.set_row_count(*format.layout, 7);
    std::vector<std::uint8_t> rewritten(format.page_size());
    builder.fill_chain_page(0, 0, rewritten);
    auto again = parse_table_def(rewritten, format, 1252, 2);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->row_count, 7u);
    // The loop gave every row pointer the same value, so a field still showing page 3 would be one
    // that was not recorded or not rewritten. The index root goes from 9 to 600 in the same way.
    EXPECT_EQ(again->owned_map, (RowPointer{500, 7}));
    EXPECT_EQ(again->free_map, (RowPointer{500, 7}));
    EXPECT_EQ(again->physical_indexes[0].usage_map, (RowPointer{500, 7}));
    EXPECT_EQ(again->physical_indexes[0].root_page, 600u);
    EXPECT_EQ(again->long_value_maps[0].owned_map, (RowPointer{500, 7}));
    EXPECT_EQ(again->long_value_maps[0].free_map, (RowPointer{500, 7}));

    // A definition that outgrows its page is refused, not cut.
    for (int i = 0; i < 200; ++i) add("a rather long column name, repeated", ColumnType::int32, static_cast<std::uint16_t>(3 + i), true, 0, 4);
    // The 200 added names have 35 characters each, so even at one byte per character they need
    // 7000 bytes, more than a 4096-byte page holds.
    auto too_big = encode_table_def(format, d, 0, {0});
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().code, Errc::refused);
}

}  // namespace
}  // namespace ordovane::engine
