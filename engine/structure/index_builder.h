#pragma once
// Builds a fresh index tree from its entries in order: leaves filled to a share of their entry area
// (their entries' shared prefix stored once; the slack lets later inserts land without splitting every
// leaf at once) chained by prev/next, then node
// levels in Access's style (an entry per child but the last, which goes to the tail; node flag 1;
// prefix 0) until one page remains as the root. An index without entries is one empty leaf.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/error.h"
#include "engine/structure/index_page.h"

namespace ordovane::engine {

struct BuiltIndex {
    std::uint32_t root = 0;
    std::vector<std::uint32_t> pages;  // ascending
};

// Hands out the next free page number of the output.
using PageAllocator = std::function<std::uint32_t()>;
// Writes one finished page image at its page number.
using PageWriter = std::function<Status(std::uint32_t page_no, std::vector<std::uint8_t> image)>;

// Share of IndexPageLayout::entry_capacity() a leaf is filled to; a leaf always takes at least one entry,
// and entries that fit one full page are kept in one leaf.
inline constexpr unsigned kDefaultLeafFillPercent = 90;

// The same tree from entries handed over one at a time, in order: it holds the entries of the leaf being
// filled and the last entry of each finished page, never the whole list, so that an index of many rows
// costs a leaf's worth of memory. Pages are numbered and written as build_index numbers and writes them.
class IndexTreeBuilder {
public:
    IndexTreeBuilder(const IndexPageLayout& layout, std::uint32_t owner, PageAllocator allocate, PageWriter write,
                     unsigned leaf_fill_percent = kDefaultLeafFillPercent);

    // Errc::refused when the entry does not follow the previous one by compare_index_entries, or the leaf
    // fill is not within 1..100; a page writer's error as it came. The entry is copied.
    Status add(const IndexEntry& entry);
    // Writes the last leaf and the node levels, after the last add(). The builder then takes the entries
    // of another index with the same owner, keeping the buffers it grew; after an error it refuses all.
    Result<BuiltIndex> finish();

private:
    // Entries grouped onto one page: how many, the prefix they share and their summed sizes. The leaf
    // being filled is the first `leaf_.count` entries of `pending_`, whose key buffers are kept from one
    // leaf to the next.
    struct Group {
        std::size_t count = 0;
        std::size_t prefix = 0;
        std::size_t sum = 0;
    };
    struct Child {
        std::uint32_t page = 0;
        IndexEntry last;  // the last leaf entry below this page
    };
    // Whether `e` joins `g`, whose first entry is `first`, under `limit` bytes, updating `g` if so; an
    // empty group starts with `e`.
    bool joins(Group& g, const IndexEntry* first, const IndexEntry& e, std::size_t limit) const;
    // Takes `e` into the leaf being filled; writes the leaf first when `e` does not fit it.
    Status place(const IndexEntry& e);
    Status write_leaf(std::uint32_t next);
    // Copies `e` into buffer[at], reusing that entry's key buffer.
    static void keep(std::vector<IndexEntry>& buffer, std::size_t at, const IndexEntry& e);
    // The entry added last, if any.
    const IndexEntry* last() const;

    const IndexPageLayout& layout_;
    std::uint32_t owner_;
    PageAllocator allocate_;
    PageWriter write_;
    std::size_t capacity_;
    std::size_t leaf_capacity_;
    std::size_t max_prefix_;
    std::optional<Error> failed_;
    // Entries that fit one full page stay in one (the slack would cost a second leaf and a root): until
    // one does not, every entry is held in the first `held_count_` of `held_`, and `whole_` tracks them
    // packed to the full page.
    bool deciding_;
    Group whole_;
    std::vector<IndexEntry> held_;
    std::size_t held_count_ = 0;
    Group leaf_;
    std::vector<IndexEntry> pending_;
    std::uint32_t leaf_page_ = 0;  // the leaf being filled, once numbered
    std::uint32_t prev_leaf_ = 0;
    std::vector<Child> level_;  // the finished leaves
    BuiltIndex built_;
};

// The tree of a whole list, through IndexTreeBuilder. Errc::refused when the entries are not strictly
// increasing by compare_index_entries or leaf_fill_percent is not within 1..100.
Result<BuiltIndex> build_index(const std::vector<IndexEntry>& entries, const IndexPageLayout& layout,
                               std::uint32_t owner, const PageAllocator& allocate, const PageWriter& write,
                               unsigned leaf_fill_percent = kDefaultLeafFillPercent);

}  // namespace ordovane::engine
