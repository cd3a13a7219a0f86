#pragma once
// Builds data pages: table rows, long-value rows and usage-map rows share one layout.
//
// Data page: 0x01 0x01, free space (u16), owner (TDEF page, "LVAL" or 0), [Jet4: u32 0], row count, the
// row offset table, then rows from the page end downward: row 0 ends at the page end. Free space is the
// gap between the end of the offset table and the lowest row start.

#include <cstdint>
#include <vector>

#include "engine/bytes.h"
#include "engine/format.h"
#include "engine/structure/data_page.h"

namespace ordovane::engine {

class DataPageBuilder {
public:
    DataPageBuilder(const Layout& layout, std::uint32_t owner);

    // Whether a row of this many bytes still fits (offset entry included, at most kMaxRowsPerPage rows).
    bool fits(std::size_t row_size) const;
    // REQUIRES: fits(row.size()). Returns the row's slot number.
    std::uint8_t add(Bytes row);
    bool empty() const { return rows_ == 0; }
    std::size_t rows() const { return rows_; }
    std::size_t free_space() const;
    // The finished page; the builder starts a new empty page afterwards.
    std::vector<std::uint8_t> take();
    // The page as built so far, in the builder's own buffer (valid until the next add or reset), for a
    // caller that writes it out and then calls reset(): no page is allocated per page written.
    MutableBytes page() { return page_; }
    // Starts a new empty page in the same buffer.
    void reset();

    // The most a row can take on an empty page.
    static std::size_t max_row_size(const Layout& layout);

private:
    const Layout& layout_;
    std::uint32_t owner_;
    std::vector<std::uint8_t> page_;
    std::size_t rows_ = 0;
    std::size_t low_ = 0;  // lowest row start so far
};

// Adds `flags` (kRowDeleted, kRowOverflow) to row `row`'s slot on a data page already written; the row's
// bytes stay. REQUIRES: row < the page's row count.
void flag_row(const Layout& layout, MutableBytes page, std::uint16_t row, std::uint16_t flags);

}  // namespace ordovane::engine
