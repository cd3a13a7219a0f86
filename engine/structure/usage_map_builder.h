#pragma once
// Builds usage-map rows and their bitmap pages (the format is described in usage_map.h), and holds the
// one rule for choosing between the two kinds.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/bytes.h"
#include "engine/format.h"

namespace ordovane::engine {

// An inline map row: start page, then bitmap_bytes of bitmap, bit i standing for page start + i.
// REQUIRES: every page lies in [start, start + 8 * bitmap_bytes).
std::vector<std::uint8_t> encode_inline_map(std::uint32_t start, std::size_t bitmap_bytes,
                                            const std::vector<std::uint32_t>& pages);

// The 0x05 page images for pages (ascending), with their slot numbers, in slot order.
struct ReferenceMapPages {
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> bitmaps;
};
ReferenceMapPages encode_reference_bitmaps(const Layout& layout, const std::vector<std::uint32_t>& pages);

// A reference map row of `slots` slots naming the given bitmap pages. REQUIRES: every slot < slots.
std::vector<std::uint8_t> encode_reference_map(std::size_t slots, const std::vector<std::pair<std::size_t, std::uint32_t>>& slot_pages);

// Sets exactly those bits of `bitmap` (bit i standing for page first_page + i) whose pages are `from` or
// later: how the global free map marks the pages past a file's end.
void set_bits_from(MutableBytes bitmap, std::uint64_t first_page, std::uint64_t from);

// The one placement rule for a new map listing `pages` (ascending), used by compaction and the writer alike:
// an inline row of at least the standard bitmap size while the pages' range fits one row, else a reference
// row with one bitmap page per slot in use, numbered by `allocate` in slot order. The caller writes the
// bitmap pages and places the row.
struct BuiltUsageMap {
    std::vector<std::uint8_t> row;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> bitmap_pages;  // page number, image
};
BuiltUsageMap build_usage_map(const Format& format, const std::vector<std::uint32_t>& pages,
                              const std::function<std::uint32_t()>& allocate);

// Page 1 of a new file: row 0 the global free map (a set bit = a free page), row 1 an empty map. Every page
// below page_count() is in use but `free_pages`; pages past the end, up to the end of the bitmap, are free,
// as Access marks them. The map is inline while the file fits the standard row's bitmap, else a reference map
// whose bitmap pages `allocate` numbers first (they enlarge the file they describe, so page_count() is asked
// again). The caller writes page 1 and the bitmap pages.
struct BuiltGlobalMap {
    std::vector<std::uint8_t> page1;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> bitmap_pages;  // page number, image
};
BuiltGlobalMap build_global_map(const Format& format, const std::function<std::uint32_t()>& page_count,
                                std::vector<std::uint32_t> free_pages, const std::function<std::uint32_t()>& allocate);

}  // namespace ordovane::engine
