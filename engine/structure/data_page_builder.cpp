/*
 * Fills a page from both ends: offset entries grow up from the row table while row bytes grow down
 * from the page end, until the gap between them is too small. The row count and free space in the
 * header are rewritten after each row, so the page can be written out at any point.
 */
#include "engine/structure/data_page_builder.h"

#include <cassert>
#include <cstring>

namespace ordovane::engine {

DataPageBuilder::DataPageBuilder(const Layout& layout, std::uint32_t owner) : layout_(layout), owner_(owner) { reset(); }

void DataPageBuilder::reset() {
    page_.resize(layout_.page_size);
    // resize keeps the old bytes when the buffer is reused, so the previous page's rows are
    // cleared here.
    std::memset(page_.data(), 0, page_.size());
    page_[0] = static_cast<std::uint8_t>(PageType::data);
    page_[1] = 0x01;
    put_le32(page_, kDataOwnerOffset, owner_);
    rows_ = 0;
    low_ = layout_.page_size;
    put_le16(page_, kDataFreeSpaceOffset, static_cast<std::uint16_t>(free_space()));
}

std::size_t DataPageBuilder::free_space() const { return low_ - (layout_.data_row_table + 2 * rows_); }

// The extra 2 bytes are the row's own offset entry: with 100 bytes free, the largest row is 98.
bool DataPageBuilder::fits(std::size_t row_size) const { return rows_ < kMaxRowsPerPage && row_size + 2 <= free_space(); }

std::uint8_t DataPageBuilder::add(Bytes row) {
    assert(fits(row.size()));
    low_ -= row.size();
    std::copy(row.begin(), row.end(), page_.begin() + static_cast<std::ptrdiff_t>(low_));
    put_le16(page_, layout_.data_row_table + 2 * rows_, static_cast<std::uint16_t>(low_));
    const auto slot = static_cast<std::uint8_t>(rows_);
    ++rows_;
    put_le16(page_, layout_.data_row_count, static_cast<std::uint16_t>(rows_));
    put_le16(page_, kDataFreeSpaceOffset, static_cast<std::uint16_t>(free_space()));
    return slot;
}

std::vector<std::uint8_t> DataPageBuilder::take() {
    std::vector<std::uint8_t> out = std::move(page_);
    // The move took the buffer away; reset allocates a new one.
    reset();
    return out;
}

std::size_t DataPageBuilder::max_row_size(const Layout& layout) { return layout.page_size - layout.data_row_table - 2; }

void flag_row(const Layout& layout, MutableBytes page, std::uint16_t row, std::uint16_t flags) {
    const std::size_t at = layout.data_row_table + 2u * row;
    put_le16(page, at, static_cast<std::uint16_t>(le16(page, at) | flags));
}

}  // namespace ordovane::engine
