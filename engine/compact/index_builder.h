#pragma once
// Builds a fresh index tree from its entries in order: full leaves (their entries' shared prefix stored
// once) chained by prev/next, then node
// levels in Access's style (an entry per child but the last, which goes to the tail; node flag 1;
// prefix 0) until one page remains as the root. An index without entries is one empty leaf.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/error.h"
#include "engine/index_page.h"

namespace ordovane::engine::compact {

struct BuiltIndex {
    std::uint32_t root = 0;
    std::vector<std::uint32_t> pages;  // ascending
};

// Hands out the next free page number of the output.
using PageAllocator = std::function<std::uint32_t()>;
// Writes one finished page image at its page number.
using PageWriter = std::function<Status(std::uint32_t page_no, std::vector<std::uint8_t> image)>;

// REQUIRES: entries strictly increasing by compare_index_entries.
Result<BuiltIndex> build_index(const std::vector<IndexEntry>& entries, const IndexPageLayout& layout,
                               std::uint32_t owner, const PageAllocator& allocate, const PageWriter& write);

}  // namespace ordovane::engine::compact
