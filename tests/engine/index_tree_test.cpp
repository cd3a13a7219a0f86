/*
 * Runs the index tree walk over a small in-memory tree, first intact and then with one defect at a
 * time. Tree holds decoded pages that a test may edit; reader() then encodes them into page images
 * and serves those to walk_index. Edits therefore have to come before reader() is called. Intact
 * trees must give their entries in key order, and broken ones must fail as damaged with a message
 * naming the reason.
 */
#include "engine/structure/index_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ordovane::engine {
namespace {

constexpr std::uint32_t kOwner = 7;
// Page count told to the walk: pages 10 to 14 used here lie below it, while child 500 does not.
constexpr std::uint32_t kPages = 20;

// The second key byte carries the ordering value, which the tests read back or overwrite as
// key[1].
IndexEntry leaf_entry(std::uint8_t key, std::uint8_t row) { return IndexEntry{{0x7F, key}, RowPointer{9, row}, 0}; }

// A two-level tree: root 10 (a node) over leaves 11, 12 and the tail 13.
struct Tree {
    std::map<std::uint32_t, IndexPage> pages;

    Tree() {
        IndexPage l1, l2, l3, root;
        l1.entries = {leaf_entry(1, 0), leaf_entry(2, 1)};
        l2.entries = {leaf_entry(3, 2), leaf_entry(4, 3)};
        l3.entries = {leaf_entry(5, 4)};
        l1.next = 12;
        l2.prev = 11;
        l2.next = 13;
        l3.prev = 12;
        root.leaf = false;
        // A node entry repeats the last entry of its child leaf, key and row pointer alike, and
        // adds the child's page number. For leaf 11 that is key 2, row 1.
        auto n1 = l1.entries.back();
        n1.child = 11;
        auto n2 = l2.entries.back();
        n2.child = 12;
        root.entries = {n1, n2};
        // The last leaf is reached through the tail alone and has no entry in the root, so cases
        // can alter its entries without upsetting a root entry.
        root.tail = 13;
        pages = {{10, root}, {11, l1}, {12, l2}, {13, l3}};
        for (auto& [no, p] : pages) p.owner = kOwner;
    }

    PageReader reader() const {
        std::map<std::uint32_t, std::vector<std::uint8_t>> images;
        // Takes a snapshot, so later edits to pages do not reach a reader already made. value()
        // needs the encoding to succeed, so defects have to be ones the encoder still accepts.
        for (const auto& [no, p] : pages) images[no] = encode_index_page(p, IndexPageLayout::jet4()).value();
        // Captures the images by copy, which lets the reader outlive both this call and the Tree.
        return [images](std::uint32_t no, MutableBytes out) -> Status {
            auto it = images.find(no);
            if (it == images.end()) {
                std::fill(out.begin(), out.end(), 0);  // a zero page: type 0
                return ok_status();
            }
            std::copy(it->second.begin(), it->second.end(), out.begin());
            return ok_status();
        };
    }
};

TEST(IndexTree, WalksTwoLevelsInOrder) {
    Tree t;
    std::vector<std::uint8_t> keys;
    std::vector<std::uint32_t> leaves;
    auto r = walk_index(t.reader(), kPages, IndexPageLayout::jet4(), 10, kOwner,
                        [&](const IndexEntry& e, std::uint32_t leaf) {
                            keys.push_back(e.key[1]);
                            leaves.push_back(leaf);
                            return ok_status();
                        });
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->depth, 2u);
    EXPECT_EQ(r->entries, 5u);
    // The root comes first, then the leaves from left to right with the tail last.
    EXPECT_EQ(r->pages, (std::vector<std::uint32_t>{10, 11, 12, 13}));
    EXPECT_EQ(keys, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(leaves, (std::vector<std::uint32_t>{11, 11, 12, 12, 13}));
}

// No entries are fine when the root itself is a leaf; the EmptyLeafBelowNode case shows the same
// leaf refused under a node.
TEST(IndexTree, EmptyLeafRootIsValid) {
    Tree t;
    t.pages = {{10, IndexPage{}}};
    t.pages[10].owner = kOwner;
    auto r = walk_index(t.reader(), kPages, IndexPageLayout::jet4(), 10, kOwner);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->entries, 0u);
    EXPECT_EQ(r->pages.size(), 1u);
}

struct BreakCase {
    const char* name;
    void (*damage)(Tree&);
    // Text the error message must contain, so a case cannot pass by failing for another reason.
    const char* message_part;
};

class IndexTreeBroken : public ::testing::TestWithParam<BreakCase> {};

TEST_P(IndexTreeBroken, FailsWithReason) {
    Tree t;
    GetParam().damage(t);
    auto r = walk_index(t.reader(), kPages, IndexPageLayout::jet4(), 10, kOwner);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, Errc::damaged);
    EXPECT_NE(r.error().message.find(GetParam().message_part), std::string::npos) << r.error().message;
}

// Most edits leave the other rules intact so that the intended check is the one that fires.
// TiesNotBrokenByRow repeats the entry with key 2 and row 1, which still matches the root's copy.
// EntriesOutOfOrderAcrossLeaves puts key 3 in the tail leaf after key 4 in leaf 12. Erasing page
// 13 makes the reader return a zero page in its place.
INSTANTIATE_TEST_SUITE_P(
    Trees, IndexTreeBroken,
    ::testing::Values(
        BreakCase{"WrongOwner", [](Tree& t) { t.pages[12].owner = 8; }, "owner"},
        BreakCase{"BrokenNextLink", [](Tree& t) { t.pages[11].next = 13; }, "links to"},
        BreakCase{"TailLoopsToRoot", [](Tree& t) {
            t.pages[10].tail = 10;
            // Keeps the sibling link in step with the new tail, so the loop is reported and not a
            // wrong next link.
            t.pages[12].next = 10;
        }, "reached twice"},
        BreakCase{"ChildOutsideFile", [](Tree& t) { t.pages[10].entries[0].child = 500; }, "outside the file"},
        BreakCase{"ChildIsNotAnIndexPage", [](Tree& t) { t.pages.erase(13); }, "not an index page"},
        BreakCase{"NodeEntryDiffersFromChild", [](Tree& t) { t.pages[10].entries[1].key[1] = 9; }, "differs"},
        BreakCase{"EntriesOutOfOrderAcrossLeaves", [](Tree& t) { t.pages[13].entries[0].key[1] = 3; },
                  "out of order"},
        BreakCase{"TiesNotBrokenByRow", [](Tree& t) { t.pages[11].entries[0] = t.pages[11].entries[1]; },
                  "out of order"},
        BreakCase{"EmptyLeafBelowNode", [](Tree& t) { t.pages[13].entries.clear(); }, "empty"},
        BreakCase{"MixedLevel", [](Tree& t) {
            // Page 13 becomes a node beside leaves 11 and 12, so the root's children no longer
            // share one level.
            t.pages[13].leaf = false;
            t.pages[13].tail = 14;
        }, "mixes"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ordovane::engine
