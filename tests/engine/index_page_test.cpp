/*
 * Exercises index page encoding and decoding from three sides: pages built in memory must survive
 * a round trip, altered bytes must be refused as damaged, and pages of real database files must
 * decode, pass consistency checks and re-encode. Parameter tables feed shared test bodies, and the
 * layout picked for a case goes to both the encoder and the decoder. Decoded entries carry
 * complete keys, so they compare equal to the input whatever prefix the page shared.
 */
#include "engine/structure/index_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ordovane::engine {
namespace {

// Leaf entries leave child at 0; only the node cases pass a child page.
IndexEntry entry(std::vector<std::uint8_t> key, std::uint32_t page, std::uint8_t row, std::uint32_t child = 0) {
    return IndexEntry{std::move(key), RowPointer{page, row}, child};
}

// Compares in order and includes child, so a reordered list or a lost child pointer counts as a
// difference. Keys are compared whole, which requires the decoder to have put any shared prefix
// back.
bool same_entries(const std::vector<IndexEntry>& a, const std::vector<IndexEntry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || a[i].row != b[i].row || a[i].child != b[i].child) return false;
    return true;
}

struct RoundTripCase {
    const char* name;
    bool jet3;
    bool leaf;
    IndexPrefix prefix;
    std::vector<IndexEntry> entries;
    // Number of leading bytes the decoded page must report as shared, counted over key and row
    // pointer together.
    std::size_t expected_prefix;
};

class IndexPageRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(IndexPageRoundTrip, DecodesWhatItEncodes) {
    const auto& c = GetParam();
    const auto layout = c.jet3 ? IndexPageLayout::jet3() : IndexPageLayout::jet4();
    IndexPage in;
    in.leaf = c.leaf;
    in.owner = 0x123;
    in.prev = 7;
    in.next = 9;
    // A leaf has no tail child, so 0 is both written and expected back; a node must return its
    // tail unchanged.
    in.tail = c.leaf ? 0 : 0x456;
    in.entries = c.entries;
    auto bytes = encode_index_page(in, layout, c.prefix);
    // These are ASSERTs because the lines below dereference the result, which holds a value only
    // on success.
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    ASSERT_EQ(bytes->size(), layout.page_size);
    auto out = decode_index_page(*bytes, layout);
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out->leaf, c.leaf);
    EXPECT_EQ(out->owner, 0x123u);
    EXPECT_EQ(out->prev, 7u);
    EXPECT_EQ(out->next, 9u);
    EXPECT_EQ(out->tail, c.leaf ? 0u : 0x456u);
    // The input never sets node_flag, so the 0 or 1 found here has to follow from the leaf
    // setting.
    EXPECT_EQ(out->node_flag, c.leaf ? 0 : 1);
    EXPECT_EQ(out->prefix_length, c.expected_prefix);
    // Compares the free space reported for the page with the amount recomputed from the decoded
    // contents, so a wrong count shows up even when the entries match.
    EXPECT_EQ(out->free_space, out->expected_free_space(layout));
    EXPECT_TRUE(same_entries(out->entries, c.entries));
}

// The expected prefix follows from the stored bytes, key first, then three page bytes with the
// high byte first, then the row. In PrefixIntoRowPointer both entries begin 7F 80 01 02 03 and
// part at row 4 against 9, giving 5. In KeyPrefixOfNext the first entry is 41 00 00 10 00 in full,
// and the second starts with the same five bytes, giving 5 and leaving it four of its own. With
// IndexPrefix::none the result must be 0 even where keys share bytes.
INSTANTIATE_TEST_SUITE_P(
    Pages, IndexPageRoundTrip,
    ::testing::Values(
        RoundTripCase{"EmptyLeafJet4", false, true, IndexPrefix::none, {}, 0},
        RoundTripCase{"EmptyLeafJet3", true, true, IndexPrefix::common, {}, 0},
        RoundTripCase{"LeafNoPrefix", false, true, IndexPrefix::none,
                      {entry({0x7F, 0x80, 0, 0, 1}, 0x10, 0), entry({0x7F, 0x80, 0, 0, 2}, 0x10, 1)}, 0},
        RoundTripCase{"LeafCommonPrefix", false, true, IndexPrefix::common,
                      {entry({0x7F, 0x80, 0, 0, 1}, 0x10, 0), entry({0x7F, 0x80, 0, 0, 2}, 0x10, 1)}, 4},
        // Equal keys: the shared prefix runs into the row pointer's page bytes.
        RoundTripCase{"PrefixIntoRowPointer", false, true, IndexPrefix::common,
                      {entry({0x7F, 0x80}, 0x10203, 4), entry({0x7F, 0x80}, 0x10203, 9)}, 5},
        RoundTripCase{"Jet3NodeWithPrefix", true, false, IndexPrefix::common,
                      {entry({0x7F, 0x80, 0, 0, 1}, 0x10, 0, 0x21), entry({0x7F, 0x80, 0, 0, 9}, 0x11, 3, 0x22)}, 4},
        RoundTripCase{"Jet4NodeNoPrefix", false, false, IndexPrefix::none,
                      {entry({0x41}, 0x10, 0, 0x21), entry({0x42, 0x43}, 0x11, 3, 0x22)}, 0},
        // The shorter key is a prefix of the longer one: the later entry keeps a byte of its own.
        RoundTripCase{"KeyPrefixOfNext", true, true, IndexPrefix::common,
                      {entry({0x41}, 0x10, 0), entry({0x41, 0x00, 0x00, 0x10, 0x00}, 0x10, 1)}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IndexPageEncode, RefusesEntriesThatDoNotFit) {
    const auto layout = IndexPageLayout::jet3();
    IndexPage page;
    // Each entry takes ten bytes, six of key and four of row pointer, so 200 of them need 2000.
    // The keys start with bytes 0 to 199, so there is no common prefix that could shrink them.
    for (std::uint8_t i = 0; i < 200; ++i) page.entries.push_back(entry(std::vector<std::uint8_t>(6, i), 1, i));
    auto bytes = encode_index_page(page, layout);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().code, Errc::refused);
}

TEST(IndexPageEncode, FillsExactlyToCapacity) {
    const auto layout = IndexPageLayout::jet4();
    IndexPage page;
    // The division rounds down, so n is the largest count of whole entries that fits.
    const std::size_t n = layout.entry_capacity() / 8;  // 8-byte entries: 4 key bytes + RP
    // The index is split over two key bytes, high byte first, so keys keep rising past 255. The
    // row number wraps there, which does no harm because the keys already differ.
    for (std::size_t i = 0; i < n; ++i)
        page.entries.push_back(entry({0x7F, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}, 5,
                                     static_cast<std::uint8_t>(i)));
    auto bytes = encode_index_page(page, layout);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    auto out = decode_index_page(*bytes, layout);
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out->entries.size(), n);
    // Charges eight full bytes per entry although the keys all begin 7F 00, so this also pins that
    // encoding without a prefix argument shares nothing.
    EXPECT_EQ(out->free_space, layout.page_size - layout.first_entry_offset - 8 * n);
}

// Damage applied to a valid two-entry Jet4 leaf.
struct DamageCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; they get the layout as
    // an argument to find the fields they overwrite.
    void (*damage)(std::vector<std::uint8_t>&, const IndexPageLayout&);
};

class IndexPageDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(IndexPageDamage, IsReportedAsDamaged) {
    const auto layout = IndexPageLayout::jet4();
    IndexPage page;
    page.entries = {entry({0x7F, 1}, 3, 0), entry({0x7F, 2}, 3, 1)};
    auto bytes = encode_index_page(page, layout);
    // The page must be valid before it is altered, so that the failure below comes from the damage
    // alone.
    ASSERT_TRUE(bytes.ok());
    GetParam().damage(*bytes, layout);
    auto out = decode_index_page(*bytes, layout);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code, Errc::damaged);
    EXPECT_FALSE(out.error().message.empty());
}

// Both entries take six bytes, two of key and four of row pointer. A set mask bit marks an entry
// end at that offset: bit 0 makes the first entry empty, bit 2 ends it after two bytes, fewer than
// a row pointer needs, and the top bit of the last mask byte lies past the page. A prefix of 7 is
// longer than the six-byte first entry.
INSTANTIATE_TEST_SUITE_P(
    Pages, IndexPageDamage,
    ::testing::Values(
        DamageCase{"DataPageType", [](auto& b, const auto&) { b[0] = 0x01; }},
        DamageCase{"EmptyFirstEntry", [](auto& b, const auto& l) { b[l.mask_offset] |= 0x01; }},
        DamageCase{"EntryShorterThanRowPointer", [](auto& b, const auto& l) { b[l.mask_offset] |= 0x04; }},
        DamageCase{"EndBeyondPage", [](auto& b, const auto& l) { b[l.mask_offset + l.mask_size - 1] = 0x80; }},
        DamageCase{"PrefixLongerThanFirstEntry", [](auto& b, const auto& l) { b[l.prefix_offset] = 7; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IndexPageDecode, RejectsWrongPageSize) {
    std::vector<std::uint8_t> small(100, 0);
    // With a valid leaf type byte, the page cannot be turned down for its type, which leaves the
    // size as the point under test.
    small[0] = kIndexLeafPage;
    EXPECT_FALSE(decode_index_page(small, IndexPageLayout::jet4()).ok());
}

// Every live index page of real files decodes, carries the free space Access computes and holds
// strictly ordered entries; re-encoding gives back the same entries.
struct CorpusCase {
    const char* file;
    bool jet3;
};

class IndexPageCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(IndexPageCorpus, RealPagesDecodeAndReencode) {
    const std::string path = std::string(ORDOVANE_CORPUS_DIR) + "/" + GetParam().file;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto layout = GetParam().jet3 ? IndexPageLayout::jet3() : IndexPageLayout::jet4();
    // Whole pages only, so each view taken in the loop stays inside the buffer.
    ASSERT_EQ(file.size() % layout.page_size, 0u);
    int nodes = 0, leaves = 0;
    // Starts at the second page; page 0 is the file header, not an index page.
    for (std::size_t off = layout.page_size; off < file.size(); off += layout.page_size) {
        Bytes page(file.data() + off, layout.page_size);
        // Dead pages keep stale bytes; only pages that look written by Access (second byte 1) count.
        if ((page[0] != kIndexNodePage && page[0] != kIndexLeafPage) || page[1] != 0x01) continue;
        auto p = decode_index_page(page, layout);
        ASSERT_TRUE(p.ok()) << "page " << off / layout.page_size << ": " << p.error().message;
        (p->leaf ? leaves : nodes)++;
        EXPECT_EQ(p->free_space, p->expected_free_space(layout)) << "page " << off / layout.page_size;
        EXPECT_EQ(p->node_flag, p->leaf ? 0 : 1) << "page " << off / layout.page_size;
        // Starting at 1 compares neighbours and skips pages with no entry or just one. Strictly
        // less also rules out two identical entries.
        for (std::size_t i = 1; i < p->entries.size(); ++i)
            EXPECT_LT(compare_index_entries(p->entries[i - 1], p->entries[i]), 0) << "page " << off / layout.page_size;
        // Re-encodes with a common prefix whatever the page used before, so the bytes may differ
        // and only the entries are compared.
        auto again = encode_index_page(*p, layout, IndexPrefix::common);
        ASSERT_TRUE(again.ok()) << again.error().message;
        auto back = decode_index_page(*again, layout);
        ASSERT_TRUE(back.ok());
        EXPECT_TRUE(same_entries(back->entries, p->entries)) << "page " << off / layout.page_size;
        // Sharing the common prefix may save space but must not make the entries larger than they
        // were on the original page.
        EXPECT_LE(back->entry_bytes, p->entry_bytes);
    }
    // Guards against a pass in which the filter above skipped all pages.
    EXPECT_GT(leaves, 0);
    // Node pages are demanded of the Jet 3 file only; the other files need to show just leaves.
    if (GetParam().jet3) {
        EXPECT_GT(nodes, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, IndexPageCorpus,
                         ::testing::Values(CorpusCase{"mdbtestdata/nwind.mdb", true},
                                           CorpusCase{"mdbtestdata/DateTestDatabase.mdb", false},
                                           CorpusCase{"mdb-reader/real/ASampleDatabase.accdb", false}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             // Test names may hold only letters, digits and underscores, so
                             // "mdbtestdata/nwind.mdb" becomes "mdbtestdata_nwind_mdb". The cast
                             // matters because isalnum is undefined for negative char values.
                             for (auto& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
}  // namespace ordovane::engine
