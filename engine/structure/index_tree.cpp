/*
 * Walks an index tree breadth first and checks its structure while handing leaf entries to a
 * visitor. Each level is a list of page numbers with a parallel list of the entries their parents
 * hold for them; every page is read and decoded into one reused buffer pair, checked against its
 * neighbours, and then either visited as a leaf or expanded into the next level. The visitor runs
 * during the walk, so it may have seen many entries before a later page makes the walk fail.
 */
#include "engine/structure/index_tree.h"

#include <optional>
#include <string>
#include <unordered_set>

#include "engine/page_source.h"

namespace ordovane::engine {

namespace {

// Deeper trees than this would need more entries than 2^24 pages can hold.
constexpr std::uint32_t kMaxDepth = 32;

Error tree_error(std::uint32_t root, const std::string& what) {
    return make_error(Errc::damaged, "index with root page " + std::to_string(root) + ": " + what);
}

std::string page_text(std::uint32_t p) { return "page " + std::to_string(p); }

}  // namespace

// The reader holds a reference, so the source must outlive it.
PageReader page_reader(const PageSource& source) {
    return [&source](std::uint32_t page_no, MutableBytes out) { return source.read(page_no, out); };
}

namespace {

// The page buffer and the decoded page of a walk, the thread's own from one walk to the next: every pass
// over a file walks every index, and fresh buffers (a key buffer per entry) cost an allocation each and
// page faults on new memory. A walk started from within another's visitor gets buffers of its own.
struct WalkBuffers {
    std::vector<std::uint8_t> page_bytes;
    IndexPage page;
};

// Moves the thread's spare buffers out for the length of a walk and puts them back at its end. A
// nested walk finds the spare vectors empty and grows its own; when the outer walk ends, its
// buffers replace those the inner one left. Copying is deleted because each borrower hands back
// its own set.
class BorrowedBuffers {
public:
    BorrowedBuffers() : buffers_(std::move(spare())) {}
    ~BorrowedBuffers() { spare() = std::move(buffers_); }
    BorrowedBuffers(const BorrowedBuffers&) = delete;
    BorrowedBuffers& operator=(const BorrowedBuffers&) = delete;
    WalkBuffers& operator*() { return buffers_; }

private:
    static WalkBuffers& spare() {
        thread_local WalkBuffers kept;
        return kept;
    }
    WalkBuffers buffers_;
};

}  // namespace

Result<IndexTree> walk_index(const PageReader& read, std::uint32_t page_count, const IndexPageLayout& layout,
                             std::uint32_t root, std::uint32_t owner, const IndexEntryVisitor& visit) {
    IndexTree tree;
    std::unordered_set<std::uint32_t> seen;
    BorrowedBuffers borrowed;
    std::vector<std::uint8_t>& buffer = (*borrowed).page_bytes;
    // The last walk on this thread may have used another page size, and the decoder accepts a
    // buffer of exactly layout.page_size bytes.
    buffer.resize(layout.page_size);

    // The pages of the current level in order, and for each the entry its parent holds for it (none for
    // the root and for tails).
    std::vector<std::uint32_t> level{root};
    std::vector<std::optional<IndexEntry>> expected_last{std::nullopt};
    std::optional<IndexEntry> previous_leaf_entry;
    IndexPage& page = (*borrowed).page;  // decoded into again for every page, reusing its buffers

    while (!level.empty()) {
        // The root is level 1, so level 32 is still walked and level 33 is refused.
        if (++tree.depth > kMaxDepth) return tree_error(root, "deeper than " + std::to_string(kMaxDepth) + " levels");
        std::vector<std::uint32_t> next_level;
        std::vector<std::optional<IndexEntry>> next_expected;
        std::optional<bool> level_is_leaf;

        for (std::size_t i = 0; i < level.size(); ++i) {
            const std::uint32_t page_no = level[i];
            if (page_no == 0 || page_no >= page_count)
                return tree_error(root, page_text(page_no) + " is outside the file");
            // Besides rejecting a shared child, this ends the walk when a child number leads back
            // up the tree.
            if (!seen.insert(page_no).second) return tree_error(root, page_text(page_no) + " is reached twice");
            tree.pages.push_back(page_no);
            if (auto st = read(page_no, buffer); !st) return st.error();
            if (auto st = decode_index_page_into(buffer, layout, page); !st)
                return tree_error(root, page_text(page_no) + ": " + st.error().message);

            if (page.owner != owner)
                return tree_error(root, page_text(page_no) + " names owner " + std::to_string(page.owner) +
                                            ", expected " + std::to_string(owner));
            if (!level_is_leaf) level_is_leaf = page.leaf;
            if (*level_is_leaf != page.leaf)
                return tree_error(root, page_text(page_no) + " mixes node and leaf pages at one level");
            // The chain runs across parents: for a level of pages 5, 9 and 12, page 9 must link to
            // 5 and 12, page 5 to 0 and 9, and page 12 to 9 and 0.
            const std::uint32_t want_prev = i == 0 ? 0 : level[i - 1];
            const std::uint32_t want_next = i + 1 == level.size() ? 0 : level[i + 1];
            if (page.prev != want_prev || page.next != want_next)
                return tree_error(root, page_text(page_no) + " links to " + std::to_string(page.prev) + "/" +
                                            std::to_string(page.next) + ", expected " + std::to_string(want_prev) +
                                            "/" + std::to_string(want_next));

            if (page.leaf) {
                ++tree.leaf_pages;
                if (page.tail != 0) return tree_error(root, "leaf " + page_text(page_no) + " has a tail");
                // An empty leaf is accepted as the root alone, which is an index without entries.
                // The call to back() below relies on this, since a leaf with an expected entry
                // lies under a node.
                if (page.entries.empty() && !(level.size() == 1 && tree.depth == 1))
                    return tree_error(root, "leaf " + page_text(page_no) + " below a node is empty");
                if (const auto& want = expected_last[i]) {
                    const IndexEntry& last = page.entries.back();
                    if (compare_index_entries(last, *want) != 0)
                        return tree_error(root, "node entry for leaf " + page_text(page_no) +
                                                    " differs from the leaf's last entry");
                }
                for (const IndexEntry& e : page.entries) {
                    // The comparison carries over from one leaf to the next. Equal keys pass as
                    // long as their row pointers ascend; an exact repeat fails.
                    if (previous_leaf_entry && compare_index_entries(*previous_leaf_entry, e) >= 0)
                        return tree_error(root, "entries out of order on " + page_text(page_no));
                    if (visit) {
                        // An error from the visitor ends the walk and is returned unchanged,
                        // before the entry is counted.
                        if (auto st = visit(e, page_no); !st) return st.error();
                    }
                    ++tree.entries;
                    // A copy is needed because decoding the next page overwrites the entries in
                    // place.
                    previous_leaf_entry = e;
                }
            } else {
                // A node with a tail and no entries passes and has one child.
                if (page.entries.empty() && page.tail == 0)
                    return tree_error(root, "node " + page_text(page_no) + " has no children");
                for (std::size_t k = 1; k < page.entries.size(); ++k)
                    if (compare_index_entries(page.entries[k - 1], page.entries[k]) >= 0)
                        return tree_error(root, "node entries out of order on " + page_text(page_no));
                // Children are queued left to right with the tail last. The link checks and the
                // ascending order of leaf entries on the next level both depend on this order.
                for (const IndexEntry& e : page.entries) {
                    next_level.push_back(e.child);
                    next_expected.emplace_back(e);
                }
                if (page.tail != 0) {
                    next_level.push_back(page.tail);
                    // Keeps the two lists the same length, so that index i means the same page in
                    // both.
                    next_expected.emplace_back(std::nullopt);
                }
            }
        }
        // A level of leaves queues nothing, so the empty list ends the loop.
        level = std::move(next_level);
        expected_last = std::move(next_expected);
    }
    return tree;
}

}  // namespace ordovane::engine
