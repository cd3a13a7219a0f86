#pragma once
// Builders for the pages compaction writes: data pages (table rows, long-value rows and usage-map rows
// share one layout) and usage-map rows.
//
// Data page: 0x01 0x01, free space (u16), owner (TDEF page, "LVAL" or 0), [Jet4: u32 0], row count, the
// row offset table, then rows from the page end downward: row 0 ends at the page end. Free space is the
// gap between the end of the offset table and the lowest row start.

#include <cstdint>
#include <vector>

#include "engine/bytes.h"
#include "engine/format.h"

namespace ordovane::engine::compact {

inline constexpr std::uint32_t kLvalOwner = 0x4C41564C;  // "LVAL" read as a little-endian u32
inline constexpr std::size_t kMaxRowsPerPage = 255;

class DataPageBuilder {
public:
    DataPageBuilder(const Layout& layout, std::uint32_t owner);

    // Whether a row of this many bytes still fits (offset entry included, at most 255 rows).
    bool fits(std::size_t row_size) const;
    // REQUIRES: fits(row.size()). Returns the row's slot number.
    std::uint8_t add(Bytes row);
    bool empty() const { return rows_ == 0; }
    std::size_t rows() const { return rows_; }
    std::size_t free_space() const;
    // The finished page; the builder starts a new empty page afterwards.
    std::vector<std::uint8_t> take();

    // The most a row can take on an empty page.
    static std::size_t max_row_size(const Layout& layout);

private:
    void reset();

    const Layout& layout_;
    std::uint32_t owner_;
    std::vector<std::uint8_t> page_;
    std::size_t rows_ = 0;
    std::size_t low_ = 0;  // lowest row start so far
};

// Usage-map rows. An inline map (type 0) holds a start page and a bitmap, bit i standing for page
// start + i. A reference map (type 1) holds page numbers of 0x05 bitmap pages, each covering
// reference_map_span() pages.
std::vector<std::uint8_t> encode_inline_map(std::uint32_t start, std::size_t bitmap_bytes,
                                            const std::vector<std::uint32_t>& pages);
// The 0x05 page images for pages (in slot order), with their slot numbers.
struct ReferenceMapPages {
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> bitmaps;
};
ReferenceMapPages encode_reference_bitmaps(const Layout& layout, const std::vector<std::uint32_t>& pages);
std::vector<std::uint8_t> encode_reference_map(std::size_t slots, const std::vector<std::pair<std::size_t, std::uint32_t>>& slot_pages);

}  // namespace ordovane::engine::compact
