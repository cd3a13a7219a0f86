#pragma once
// Builds a fresh index tree from its entries in order: leaves filled to a share of their entry area
// (their entries' shared prefix stored once; the slack lets later inserts land without splitting every
// leaf at once) chained by prev/next, then node
// levels in Access's style (an entry per child but the last, which goes to the tail; node flag 1;
// prefix 0) until one page remains as the root. An index without entries is one empty leaf.

#include <cstdint>
#include <functional>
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

// REQUIRES: entries strictly increasing by compare_index_entries. Errc::refused when leaf_fill_percent
// is not within 1..100.
Result<BuiltIndex> build_index(const std::vector<IndexEntry>& entries, const IndexPageLayout& layout,
                               std::uint32_t owner, const PageAllocator& allocate, const PageWriter& write,
                               unsigned leaf_fill_percent = kDefaultLeafFillPercent);

}  // namespace ordovane::engine
