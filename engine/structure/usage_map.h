#pragma once
// Usage maps: which pages belong to a table, an index or a long-value column, and the database's global map
// of free pages (page 1, row 0). A map is a row on a host data page named by a row pointer.
//   inline (byte 0 = 0): start page (u32) at 1, bitmap from 5, bit i <-> page start + i;
//   reference (byte 0 = 1): from 1 a u32 per slot naming a 0x05 page whose bitmap (from 4) covers
//   slot * (page size - 4) * 8 pages.

#include <cstdint>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/page_source.h"

namespace ordovane::engine {

inline constexpr std::size_t kUsageMapInlineStart = 1;     // u32 start page of an inline map
inline constexpr std::size_t kUsageMapInlineBitmap = 5;    // its bitmap
inline constexpr std::size_t kUsageMapReferenceSlots = 1;  // a reference map's u32 bitmap page numbers
inline constexpr std::size_t kUsageMapBitmapPageData = 4;  // the bitmap on a 0x05 page

struct UsageMap {
    enum class Kind : std::uint8_t { inline_map = 0, reference = 1 };

    Kind kind = Kind::inline_map;
    RowPointer location;              // the map row
    std::uint32_t start_page = 0;     // inline maps only
    // Reference maps: the 0x05 page per slot (0 = none) and the byte offset of that slot in the map row.
    struct Slot {
        std::uint32_t page = 0;
        std::uint16_t offset_in_row = 0;
        bool beyond_end = false;  // `page` lies beyond the end of the file (only when not strict): ignored
        bool present() const { return page != 0 && !beyond_end; }
    };
    std::vector<Slot> slots;
    std::vector<std::uint32_t> pages;  // every page whose bit is set, ascending
    // Not strict only: bits or bitmap pages naming pages beyond the end of the file were ignored.
    bool names_pages_beyond_end = false;

    bool contains(std::uint32_t page) const;
};

// Decodes a map row. Reference maps read their 0x05 pages through `src`; bits naming pages beyond the end of
// the file, and bitmap pages beyond it, are ignored unless `strict`, where they make the map damaged.
Result<UsageMap> decode_usage_map(const PageSource& src, Bytes map_row, RowPointer location, bool strict);

// Reads the row at `where` (on a data page) and decodes it.
Result<UsageMap> read_usage_map(const PageSource& src, RowPointer where, bool strict);

// The global map: row 0 of page 1. A set bit means the page is free.
Result<UsageMap> read_global_free_map(const PageSource& src);

}  // namespace ordovane::engine
