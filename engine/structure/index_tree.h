#pragma once
// Walking one index tree from its root, level by level: every page, and every leaf entry in key order.
//
// Rules checked on the way (a violation fails the walk with Errc::damaged): every page is an index
// page owned by the table; a level is all nodes or all leaves; pages at one level are chained through
// prev/next in order, with 0 at both ends; a node's children are its entries' child pages followed
// by its tail; a node entry equals (key, row) of its leaf child's last entry; leaves carry no tail;
// leaf entries are strictly increasing across the whole index; no page appears twice.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/error.h"
#include "engine/structure/index_page.h"

namespace ordovane::engine {

class PageSource;

struct IndexTree {
    std::vector<std::uint32_t> pages;   // every page of the tree, root first, level by level
    std::uint32_t depth = 0;            // 1 when the root is a leaf
    std::uint32_t leaf_pages = 0;       // the rest of `pages` are node pages
    std::uint64_t entries = 0;          // leaf entries
};

// Reads one page into out (out.size() == page size).
using PageReader = std::function<Status(std::uint32_t page_no, MutableBytes out)>;

// Called for each leaf entry in index order, with the leaf page holding it.
using IndexEntryVisitor = std::function<Status(const IndexEntry& entry, std::uint32_t leaf_page)>;

// Walks the index whose root is `root`, owned by the table whose TDEF is `owner`. `page_count` bounds
// every page number. `visit` may be empty.
Result<IndexTree> walk_index(const PageReader& read, std::uint32_t page_count, const IndexPageLayout& layout,
                             std::uint32_t root, std::uint32_t owner, const IndexEntryVisitor& visit = {});

// A PageReader over a page source.
PageReader page_reader(const PageSource& source);

}  // namespace ordovane::engine
