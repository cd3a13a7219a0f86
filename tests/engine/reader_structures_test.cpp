// Usage maps, data pages, overflow rows and long values on small hand-built files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/structure/data_page.h"
#include "engine/structure/long_value.h"
#include "engine/page_source.h"
#include "engine/structure/overflow_row.h"
#include "engine/table_rows.h"
#include "engine/table_scan.h"
#include "engine/structure/usage_map.h"
#include "reader_fixture.h"

namespace ordovane::engine {
namespace {

using testing::rp_bytes;
using testing::SyntheticFile;

// Builds small page files by hand and checks what the readers return from them, from usage maps up
// to long values. Tests fill pages of a SyntheticFile, open_file writes it out and opens it, and
// the function under test then reads through that source, so pages must be complete before
// open_file runs. DataPage tests parse the page bytes directly instead. Scan tests share ScanFile,
// whose owned map decides which pages are walked. Broken input must come back as an error, mostly
// checked to be Errc::damaged. Inline map rows made here hold a zero type byte, a four-byte start
// page and the bitmap.
std::vector<std::uint8_t> inline_map(std::uint32_t start, std::vector<std::uint8_t> bitmap) {
    std::vector<std::uint8_t> row(5, 0);
    put_le32(row, 1, start);
    row.insert(row.end(), bitmap.begin(), bitmap.end());
    return row;
}

// A failed open is only recorded here, since EXPECT does not stop the test. The null return is
// what lets each caller stop with its own ASSERT before using the source.
std::unique_ptr<PageSource> open_file(SyntheticFile& f) {
    auto src = PageSource::open(f.write());
    EXPECT_TRUE(src.ok()) << (src.ok() ? "" : src.error().message);
    return src.ok() ? std::move(*src) : nullptr;
}

TEST(UsageMap, InlineMaps) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> row;
        bool strict;
        std::vector<std::uint32_t> pages;  // empty with ok=false: an error expected
        bool ok;
    };
    // A bit's page is start + 8 * byte index + bit index, lowest bit first. In "start 8" the last
    // bit is bit 7 of byte 1, giving 8 + 8 + 7 = 23.
    const Case cases[] = {
        {"start 0", inline_map(0, {0b00010110}), true, {1, 2, 4}, true},
        {"start 8", inline_map(8, {0b00000001, 0b10000000}), true, {8, 23}, true},
        {"empty", inline_map(0, {0, 0, 0}), true, {}, true},
        {"beyond the file, lenient", inline_map(0, {0x00, 0x00, 0x00, 0xFF, 0xFF}), false, {}, true},
        {"beyond the file, strict", inline_map(0, {0x00, 0x00, 0x00, 0x01}), true, {}, false},
        {"too short", {0x00, 0x01}, true, {}, false},
        {"unknown type", {0x07, 0, 0, 0, 0, 0xFF}, true, {}, false},
    };
    // With 24 pages the last valid number is 23, so three bitmap bytes from start 0 cover the file
    // exactly. Bit 0 of a fourth byte means page 24, the first one outside: dropped in a lenient
    // read, refused in a strict one.
    SyntheticFile f(Version::jet4, 24);
    auto src = open_file(f);
    ASSERT_TRUE(src);
    for (const auto& c : cases) {
        // The row bytes are passed in directly and page 1 is never filled, so the result depends
        // on c.row and not on what the pointer leads to.
        auto m = decode_usage_map(*src, c.row, RowPointer{1, 0}, c.strict);
        ASSERT_EQ(m.ok(), c.ok) << c.name;
        if (m.ok()) {
            EXPECT_EQ(m->kind, UsageMap::Kind::inline_map);
            EXPECT_EQ(m->pages, c.pages) << c.name;
            for (auto p : c.pages) EXPECT_TRUE(m->contains(p)) << c.name;
        }
    }
}

TEST(UsageMap, ReferenceMaps) {
    // Jet3: one 0x05 page covers (2048 - 4) * 8 = 16352 pages; slot 1 starts at page 16352.
    SyntheticFile f(Version::jet3, 8);
    ASSERT_EQ(f.format().layout->reference_map_span(), 16352u);
    auto p5 = f.page(5);
    p5[0] = 0x05;
    p5[1] = 0x01;
    // The bitmap starts after a four-byte page header, which is why the span is computed from 2048
    // - 4 bytes.
    p5[4] = 0b01001000;  // pages 3 and 6
    p5[4 + 1] = 0x80;    // page 15
    std::vector<std::uint8_t> row{0x01};
    std::vector<std::uint8_t> slot0(4);
    put_le32(slot0, 0, 5);  // slot 0 names page 5
    row.insert(row.end(), slot0.begin(), slot0.end());
    // A zero slot marks no pages but still keeps its place in the slot list. Later slots depend on
    // that, because a slot's position decides which range of pages it covers.
    row.insert(row.end(), {0, 0, 0, 0});  // an empty slot
    auto src = open_file(f);
    ASSERT_TRUE(src);
    auto m = decode_usage_map(*src, row, RowPointer{1, 0}, false);
    ASSERT_TRUE(m.ok()) << m.error().message;
    EXPECT_EQ(m->kind, UsageMap::Kind::reference);
    EXPECT_EQ(m->pages, (std::vector<std::uint32_t>{3, 6}));  // page 15 is beyond this 8-page file
    ASSERT_EQ(m->slots.size(), 2u);
    EXPECT_EQ(m->slots[0].page, 5u);
    // Offsets count from the start of the row, so the first slot sits at 1, just after the type
    // byte.
    EXPECT_EQ(m->slots[0].offset_in_row, 1u);
    EXPECT_EQ(m->slots[1].page, 0u);

    // A slot naming a page beyond the end of the file marks nothing in a lenient read (the global map of a
    // file that shrank) and is damage in a strict one; a slot naming a page that is not a usage-map page is
    // damage.
    std::vector<std::uint8_t> out_of_range{0x01, 0x05, 0, 0, 0, 0x40, 0, 0, 0};
    auto lenient = decode_usage_map(*src, out_of_range, RowPointer{1, 0}, false);
    ASSERT_TRUE(lenient.ok()) << lenient.error().message;
    EXPECT_EQ(lenient->pages, (std::vector<std::uint32_t>{3, 6}));
    ASSERT_EQ(lenient->slots.size(), 2u);
    EXPECT_TRUE(lenient->slots[0].present());
    EXPECT_EQ(lenient->slots[1].page, 0x40u);
    EXPECT_TRUE(lenient->slots[1].beyond_end);
    EXPECT_FALSE(lenient->slots[1].present());
    // Slot 0 is left empty because page 5 also marks page 15, itself outside this 8-page file.
    // Naming page 5 in a strict read could raise an error before slot 1 is judged.
    const std::vector<std::uint8_t> only_out_of_range{0x01, 0, 0, 0, 0, 0x40, 0, 0, 0};
    auto bad = decode_usage_map(*src, only_out_of_range, RowPointer{1, 0}, true);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, Errc::damaged);
    EXPECT_NE(bad.error().message.find("beyond the end"), std::string::npos) << bad.error().message;
    // Page 4 exists but was never given the 0x05 type byte. Lenient mode forgives pages past the
    // end, not a page of the wrong kind.
    std::vector<std::uint8_t> wrong_type{0x01, 0x04, 0, 0, 0};
    auto wrong = decode_usage_map(*src, wrong_type, RowPointer{1, 0}, false);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().code, Errc::damaged);
}

TEST(DataPage, RowsAndFlags) {
    SyntheticFile f(Version::jet4, 3);
    f.data_page(2, 9, {{1, 2, 3}, {}, {4, 5}}, {0, 0xC000, 0x4000});
    std::vector<std::uint8_t> page(f.page(2).begin(), f.page(2).end());
    auto dp = DataPage::parse(f.format(), page, 2);
    ASSERT_TRUE(dp.ok()) << dp.error().message;
    EXPECT_EQ(dp->owner(), 9u);
    ASSERT_EQ(dp->row_count(), 3);
    EXPECT_EQ(dp->slot(0).size(), 3);
    EXPECT_FALSE(dp->slot(0).deleted());
    EXPECT_TRUE(dp->slot(1).deleted());
    // 0xC000 contains the 0x4000 overflow bit, yet the slot counts as deleted and not as overflow.
    // Code that tests the 0x4000 bit alone would try to follow a deleted row.
    EXPECT_FALSE(dp->slot(1).overflow());
    EXPECT_TRUE(dp->slot(2).overflow());
    EXPECT_EQ(std::vector<std::uint8_t>(dp->row_bytes(2).begin(), dp->row_bytes(2).end()), (std::vector<std::uint8_t>{4, 5}));
}

TEST(DataPage, RejectsInconsistentPages) {
    struct Case {
        const char* name;
        std::function<void(MutableBytes)> spoil;
    };
    // Offset 12 holds the row count, and the two-byte row offsets start at 14. Row 0 is three
    // bytes long, so on a 4096-byte page it starts at 4093 at the latest; moving row 1 to 4095
    // puts it above row 0 and breaks the descending order.
    const Case cases[] = {
        {"not a data page", [](MutableBytes p) { p[0] = 0x02; }},
        {"too many rows", [](MutableBytes p) { put_le16(p, 12, 300); }},
        {"row inside the offset table", [](MutableBytes p) { put_le16(p, 14, 10); }},
        {"rows out of order", [](MutableBytes p) { put_le16(p, 16, 4095); }},
    };
    for (const auto& c : cases) {
        // The page is rebuilt for each case, so one case's damage cannot cause the next one's
        // error.
        SyntheticFile f(Version::jet4, 3);
        f.data_page(2, 9, {{1, 2, 3}, {4}});
        c.spoil(f.page(2));
        std::vector<std::uint8_t> page(f.page(2).begin(), f.page(2).end());
        auto dp = DataPage::parse(f.format(), page, 2);
        ASSERT_FALSE(dp.ok()) << c.name;
        EXPECT_EQ(dp.error().code, Errc::damaged) << c.name;
    }
}

// A table at "page 2" whose owned map (page 1, row 0) lists pages 3, 4 and 5.
struct ScanFile {
    SyntheticFile f{Version::jet4, 6};
    TableDef table;
    ScanFile() {
        f.data_page(1, 0, {inline_map(0, {0b00111000})});
        // Data pages written with owner 2 belong to this table. Page 2 itself stays unwritten,
        // because the scans get the definition from this object.
        table.page = 2;
        table.owned_map = RowPointer{1, 0};
    }
};

TEST(TableScan, SkipsDeletedFollowsOverflowAndChecksOwner) {
    ScanFile s;
    auto over = rp_bytes(4, 0);
    // Row 1 is deleted and must not be reported. Row 2 holds only a pointer to page 4 row 0, where
    // its real bytes are.
    s.f.data_page(3, 2, {{0xA0}, {0xA1}, over}, {0, 0xC000, 0x4000});
    s.f.data_page(4, 2, {{0xB0, 0xB1}, {0xB2}}, {0x8000, 0});  // row 0: the relocated target, hidden
    s.f.data_page(5, 77, {{0xC0}});                              // in the map but another table's page
    auto src = open_file(s.f);
    ASSERT_TRUE(src);
    std::vector<std::pair<RowPointer, std::vector<std::uint8_t>>> seen;
    ScanStats stats;
    Status st = scan_table(*src, s.table, [&](RowPointer where, Bytes row) -> Status {
        seen.emplace_back(where, std::vector<std::uint8_t>(row.begin(), row.end()));
        return ok_status();
    }, &stats);
    ASSERT_TRUE(st.ok()) << st.error().message;
    // Three rows remain from six slots: the deleted one, the hidden target at its own place and
    // the foreign page's row are left out.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, (RowPointer{3, 0}));
    EXPECT_EQ(seen[0].second, (std::vector<std::uint8_t>{0xA0}));
    EXPECT_EQ(seen[1].first, (RowPointer{3, 2}));  // reported at its header slot ...
    EXPECT_EQ(seen[1].second, (std::vector<std::uint8_t>{0xB0, 0xB1}));  // ... with the relocated bytes
    EXPECT_EQ(seen[2].first, (RowPointer{4, 1}));
    // A foreign page in the map is skipped and counted, and the scan still succeeds. An overflow
    // pointer into another table's page is damage instead, as the next test shows.
    EXPECT_EQ(stats.foreign_pages, 1u);
    EXPECT_EQ(stats.overflow_rows, 1u);
}

TEST(TableScan, RejectsBrokenOverflowRows) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> target_row;
        std::uint16_t target_flags;
        std::uint32_t target_owner;
        std::vector<std::uint8_t> pointer;
    };
    // In "cycle" the target on page 4 is itself an overflow row pointing back to page 3 row 0.
    // "missing row" asks for row 3 on a page with one row, and "outside the file" names page 40 of
    // a six-page file.
    const Case cases[] = {
        {"cycle", rp_bytes(3, 0), 0x4000, 2, rp_bytes(4, 0)},
        {"outside the file", {1}, 0x8000, 2, rp_bytes(40, 0)},
        {"missing row", {1}, 0x8000, 2, rp_bytes(4, 3)},
        {"deleted target", {1}, 0xC000, 2, rp_bytes(4, 0)},
        {"other table", {1}, 0x8000, 5, rp_bytes(4, 0)},
        {"short pointer", {1}, 0x8000, 2, {0x01}},
    };
    for (const auto& c : cases) {
        ScanFile s;
        s.f.data_page(3, 2, {c.pointer}, {0x4000});
        s.f.data_page(4, c.target_owner, {c.target_row}, {c.target_flags});
        // The owned map also lists page 5, so it is made a valid empty page of the table.
        // Otherwise its contents could fail the scan for a reason the case does not test.
        s.f.data_page(5, 2, {});
        auto src = open_file(s.f);
        ASSERT_TRUE(src);
        Status st = scan_table(*src, s.table, [](RowPointer, Bytes) { return ok_status(); });
        ASSERT_FALSE(st.ok()) << c.name;
        EXPECT_EQ(st.error().code, Errc::damaged) << c.name;
    }
}

// Every walker of rows follows overflow rows through the one follower: a chain of kMaxOverflowHops hops
// is read by the scan, the check's row walk and the fetch by index pointer alike, one more fails in all three.
TEST(OverflowRows, OneHopLimitForScanCheckAndFetch) {
    // The three lengths cover the shortest chain, the longest one allowed and the first one
    // refused.
    for (int hops : {1, kMaxOverflowHops, kMaxOverflowHops + 1}) {
        SCOPED_TRACE(hops);
        ScanFile s;
        // Page 3 row 0 is the header; rows 0 .. hops-1 of page 4 chain on, the last holding the bytes.
        s.f.data_page(3, 2, {rp_bytes(4, 0)}, {0x4000});
        std::vector<std::vector<std::uint8_t>> rows;
        std::vector<std::uint16_t> flags;
        // For 3 hops this adds two links, row 0 to row 1 and row 1 to row 2, and the bytes go in
        // row 2. For 1 hop it adds none. The row number is cast to one byte, so kMaxOverflowHops
        // must not exceed 255.
        for (int i = 0; i + 1 < hops; ++i) {
            rows.push_back(rp_bytes(4, static_cast<std::uint8_t>(i + 1)));
            flags.push_back(0x4000);  // an overflow row again
        }
        rows.push_back({0x00, 0x00, 0xAB});  // the relocated row: no columns, and a byte the scan checks
        flags.push_back(0x8000);
        s.f.data_page(4, 2, rows, flags);
        s.f.data_page(5, 2, {});
        auto src = open_file(s.f);
        ASSERT_TRUE(src);
        const bool within = hops <= kMaxOverflowHops;

        // The byte check makes the scan fail if it hands over a link's pointer bytes instead of
        // the row at the end of the chain.
        Status scanned = scan_table(*src, s.table, [](RowPointer, Bytes row) {
            return row.size() == 3 && row[2] == 0xAB ? ok_status() : make_error(Errc::damaged, "wrong bytes");
        });
        EXPECT_EQ(scanned.ok(), within) << (scanned.ok() ? "" : scanned.error().message);

        auto map = read_usage_map(*src, s.table.owned_map, true);
        ASSERT_TRUE(map);
        // This walker takes its page list from the caller, so the owned map is decoded first; the
        // fetcher below needs only the header's pointer.
        Status walked = scan_table_rows(*src, s.table, map->pages, [](const RowReference&) { return ok_status(); });
        EXPECT_EQ(walked.ok(), within) << (walked.ok() ? "" : walked.error().message);

        RowFetcher fetcher(*src, s.table);
        auto fetched = fetcher.fetch(RowPointer{3, 0});
        EXPECT_EQ(fetched.ok(), within) << (fetched.ok() ? "" : fetched.error().message);
        if (!within) {
            for (const Error& e : {scanned.error(), walked.error(), fetched.error()}) EXPECT_EQ(e.code, Errc::damaged);
        }
    }
}

// The top two bits of the word select the storage: 0x80000000 inline, 0x40000000 a single row,
// neither a chain. The remaining bits give the length. Inline data follows the 12-byte header.
std::vector<std::uint8_t> lv_field(std::uint32_t word, RowPointer rp, std::vector<std::uint8_t> inline_data = {}) {
    std::vector<std::uint8_t> f(12, 0);
    put_le32(f, 0, word);
    write_rp_le(f, 4, rp);
    f.insert(f.end(), inline_data.begin(), inline_data.end());
    return f;
}

// A chain row starts with the pointer to the next row, and its data follows. A next pointer of
// page 0 row 0 ends the chain.
std::vector<std::uint8_t> chain_row(RowPointer next, std::vector<std::uint8_t> data) {
    auto r = rp_bytes(next.page, next.row);
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

TEST(LongValue, StorageKinds) {
    SyntheticFile f(Version::jet4, 5);
    // Row 1 here and row 0 of page 3 point at each other, so the same loop serves good and bad
    // cases. Length 3 takes "ab" and "c" and stops before going round; length 9 runs into the loop
    // and is refused.
    f.data_page(2, kLvalOwner, {{'s', 'i', 'n', 'g', 'l', 'e', '!'}, chain_row({3, 0}, {'a', 'b'})});
    f.data_page(3, kLvalOwner, {chain_row({2, 1}, {'c'}), chain_row({0, 0}, {'d', 'e'})});
    f.data_page(4, 2, {{'x'}});  // a table page, not a long-value page
    auto src = open_file(f);
    ASSERT_TRUE(src);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> field;
        std::string value;  // empty with ok=false
        bool ok;
    };
    // The stated length rules: 6 of the 7 stored bytes give "single", while 0x10 asks for 16 and
    // fails. From page 3 row 1 the chain ends after 2 of 9 bytes, also an error. With length 0 the
    // null row pointer is accepted.
    const Case cases[] = {
        {"inline", lv_field(0x80000003, {}, {'x', 'y', 'z'}), "xyz", true},
        {"inline longer than the field", lv_field(0x80000009, {}, {'x'}), "", false},
        {"single row", lv_field(0x40000006, {2, 0}), "single", true},
        {"chain of two", lv_field(0x00000003, {2, 1}), "abc", true},
        {"chain stops at the length", lv_field(0x00000002, {2, 1}), "ab", true},
        {"chain loops", lv_field(0x00000009, {2, 1}), "", false},
        {"chain ends early", lv_field(0x00000009, {3, 1}), "", false},
        {"row on a table page", lv_field(0x40000001, {4, 0}), "", false},
        {"missing row", lv_field(0x40000001, {2, 9}), "", false},
        {"outside the file", lv_field(0x40000001, {99, 0}), "", false},
        {"single row shorter than stated", lv_field(0x40000010, {2, 0}), "", false},
        {"header cut short", {0x01, 0x00}, "", false},
        {"both storage bits set", lv_field(0xC0000001, {2, 0}), "", false},
        {"empty, naming no row", lv_field(0x40000000, {}), "", true},
    };
    for (const auto& c : cases) {
        auto v = read_long_value(*src, c.field);
        ASSERT_EQ(v.ok(), c.ok) << c.name << (v.ok() ? "" : ": " + v.error().message);
        if (v.ok()) {
            EXPECT_EQ(std::string(v->begin(), v->end()), c.value) << c.name;
        } else {
            EXPECT_EQ(v.error().code, Errc::damaged) << c.name;
        }
    }
}

}  // namespace
}  // namespace ordovane::engine
