#include "engine/compact/page_builder.h"

#include <cassert>

namespace ordovane::engine::compact {

DataPageBuilder::DataPageBuilder(const Layout& layout, std::uint32_t owner) : layout_(layout), owner_(owner) { reset(); }

void DataPageBuilder::reset() {
    page_.assign(layout_.page_size, 0);
    page_[0] = 0x01;
    page_[1] = 0x01;
    put_le32(page_, 4, owner_);
    rows_ = 0;
    low_ = layout_.page_size;
    put_le16(page_, 2, static_cast<std::uint16_t>(free_space()));
}

std::size_t DataPageBuilder::free_space() const { return low_ - (layout_.data_row_table + 2 * rows_); }

bool DataPageBuilder::fits(std::size_t row_size) const { return rows_ < kMaxRowsPerPage && row_size + 2 <= free_space(); }

std::uint8_t DataPageBuilder::add(Bytes row) {
    assert(fits(row.size()));
    low_ -= row.size();
    std::copy(row.begin(), row.end(), page_.begin() + static_cast<std::ptrdiff_t>(low_));
    put_le16(page_, layout_.data_row_table + 2 * rows_, static_cast<std::uint16_t>(low_));
    const auto slot = static_cast<std::uint8_t>(rows_);
    ++rows_;
    put_le16(page_, layout_.data_row_count, static_cast<std::uint16_t>(rows_));
    put_le16(page_, 2, static_cast<std::uint16_t>(free_space()));
    return slot;
}

std::vector<std::uint8_t> DataPageBuilder::take() {
    std::vector<std::uint8_t> out = std::move(page_);
    reset();
    return out;
}

std::size_t DataPageBuilder::max_row_size(const Layout& layout) { return layout.page_size - layout.data_row_table - 2; }

std::vector<std::uint8_t> encode_inline_map(std::uint32_t start, std::size_t bitmap_bytes,
                                            const std::vector<std::uint32_t>& pages) {
    std::vector<std::uint8_t> row(5 + bitmap_bytes, 0);
    put_le32(row, 1, start);
    for (auto p : pages) {
        assert(p >= start && p - start < bitmap_bytes * 8);
        const std::uint32_t bit = p - start;
        row[5 + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    return row;
}

ReferenceMapPages encode_reference_bitmaps(const Layout& layout, const std::vector<std::uint32_t>& pages) {
    ReferenceMapPages out;
    const std::uint32_t span = layout.reference_map_span();
    for (auto p : pages) {
        const std::size_t slot = p / span;
        if (out.bitmaps.empty() || out.bitmaps.back().first != slot) {
            std::vector<std::uint8_t> page(layout.page_size, 0);
            page[0] = 0x05;
            page[1] = 0x01;
            out.bitmaps.emplace_back(slot, std::move(page));
        }
        const std::uint32_t bit = p % span;
        out.bitmaps.back().second[4 + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    return out;
}

std::vector<std::uint8_t> encode_reference_map(std::size_t slots,
                                               const std::vector<std::pair<std::size_t, std::uint32_t>>& slot_pages) {
    std::vector<std::uint8_t> row(1 + 4 * slots, 0);
    row[0] = 0x01;
    for (auto [slot, page] : slot_pages) {
        assert(slot < slots);
        put_le32(row, 1 + 4 * slot, page);
    }
    return row;
}

}  // namespace ordovane::engine::compact
