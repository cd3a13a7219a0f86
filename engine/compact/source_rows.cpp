#include "engine/compact/source_rows.h"

#include "engine/usage_map.h"

#include <algorithm>
#include <string>

namespace ordovane::engine::compact {
namespace {

Error damaged(const std::string& what) { return make_error(Errc::damaged, what); }

}  // namespace

Result<std::vector<RowSlot>> row_slots(Bytes page, const Layout& layout, std::uint32_t page_no) {
    const std::size_t count = le16(page, layout.data_row_count);
    if (layout.data_row_table + 2 * count > page.size())
        return damaged("row table of page " + std::to_string(page_no) + " leaves the page");
    std::vector<RowSlot> slots(count);
    std::size_t end = page.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t entry = le16(page, layout.data_row_table + 2 * i);
        const std::size_t start = entry & kRowOffsetMask;
        if (start > end || start < layout.data_row_table + 2 * count) {
            // Deleted rows may carry a zero offset or one that no longer orders; they are never read.
            if (entry & kRowDeleted) {
                slots[i] = RowSlot{0, 0, static_cast<std::uint16_t>(entry & 0xC000)};
                continue;
            }
            return damaged("row " + std::to_string(i) + " of page " + std::to_string(page_no) + " leaves the page");
        }
        slots[i] = RowSlot{static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end),
                           static_cast<std::uint16_t>(entry & 0xC000)};
        end = start;
    }
    return slots;
}

Result<RowBytes> read_row(const PageSource& source, RowPointer rp) {
    if (rp.page == 0 || rp.page >= source.page_count())
        return damaged("row pointer to page " + std::to_string(rp.page) + " leaves the file");
    std::vector<std::uint8_t> page(source.page_size());
    if (auto st = source.read(rp.page, page); !st) return st.error();
    if (page[0] != 0x01) return damaged("row pointer to page " + std::to_string(rp.page) + ", not a data page");
    auto slots = row_slots(page, *source.format().layout, rp.page);
    if (!slots) return slots.error();
    if (rp.row >= slots->size())
        return damaged("row pointer to row " + std::to_string(rp.row) + " of page " + std::to_string(rp.page) +
                       ", which has fewer rows");
    const RowSlot& s = (*slots)[rp.row];
    RowBytes out;
    out.flags = s.flags;
    out.bytes.assign(page.begin() + s.start, page.begin() + s.end);
    return out;
}

Result<std::vector<std::uint32_t>> read_usage_map(const PageSource& source, RowPointer map,
                                                  std::vector<std::uint32_t>* bitmap_pages) {
    auto decoded = engine::read_usage_map(source, map, false);
    if (!decoded) return decoded.error();
    if (bitmap_pages)
        for (const auto& slot : decoded->slots)
            if (slot.page != 0) bitmap_pages->push_back(slot.page);
    return std::move(decoded->pages);
}

Result<RowFields> RowFields::parse(Bytes row, bool jet3, bool has_variable) {
    RowFields f;
    f.row_ = row;
    f.count_size_ = jet3 ? 1 : 2;
    if (row.size() < f.count_size_) return damaged("row shorter than its column count");
    f.column_count_ = jet3 ? row[0] : le16(row, 0);
    const std::size_t mask = (f.column_count_ + 7u) / 8u;
    if (row.size() < f.count_size_ + mask) return damaged("row shorter than its null mask");
    f.mask_at_ = row.size() - mask;
    const std::size_t len = row.size();
    if (!has_variable) return f;
    if (!jet3) {
        if (f.mask_at_ < 2 + f.count_size_) return f;  // no variable part
        const std::size_t var_count = le16(row, f.mask_at_ - 2);
        if (4 + 2 * var_count > f.mask_at_) return damaged("row variable-column table leaves the row");
        for (std::size_t i = 0; i <= var_count; ++i) f.var_offsets_.push_back(le16(row, f.mask_at_ - 4 - 2 * i));
    } else {
        if (f.mask_at_ < 1 + f.count_size_) return f;
        const std::size_t last = len - 1;
        const std::size_t var_count = row[f.mask_at_ - 1];
        std::size_t jumps = last / 256;
        if (last < mask + jumps + 1 + var_count) return damaged("row variable-column table leaves the row");
        const std::size_t col_ptr = last - mask - jumps - 1;
        if ((col_ptr - var_count) / 256 < jumps) --jumps;
        std::size_t used = 0;
        for (std::size_t i = 0; i <= var_count; ++i) {
            while (used < jumps && i == row[last - mask - used - 1]) ++used;
            if (col_ptr < i) return damaged("row variable-column table leaves the row");
            f.var_offsets_.push_back(static_cast<std::uint16_t>(row[col_ptr - i] + used * 256));
        }
    }
    for (std::size_t i = 0; i + 1 < f.var_offsets_.size(); ++i)
        if (f.var_offsets_[i] > f.var_offsets_[i + 1] || f.var_offsets_[i + 1] > len)
            return damaged("row variable-column offsets out of order");
    return f;
}

bool RowFields::null(std::uint16_t number) const {
    if (number >= column_count_) return true;
    return (row_[mask_at_ + number / 8] & (1u << (number % 8))) == 0;
}

Result<std::optional<std::size_t>> RowFields::fixed(const ColumnDef& c) const {
    if (null(c.number)) return std::optional<std::size_t>{};
    const std::size_t at = count_size_ + c.fixed_offset;
    if (at + c.length > mask_at_) return damaged("fixed column " + c.name + " leaves the row");
    return std::optional<std::size_t>{at};
}

std::optional<std::pair<std::size_t, std::size_t>> RowFields::variable(const ColumnDef& c) const {
    if (null(c.number)) return std::nullopt;
    if (c.var_index + 1u >= var_offsets_.size()) return std::nullopt;
    return std::make_pair<std::size_t, std::size_t>(var_offsets_[c.var_index], var_offsets_[c.var_index + 1]);
}

Result<std::optional<std::size_t>> RowFields::long_integer(const ColumnDef& c) const {
    if (c.fixed()) return fixed(c);
    auto span = variable(c);
    if (!span || span->second - span->first != 4) return std::optional<std::size_t>{};
    return std::optional<std::size_t>{span->first};
}

}  // namespace ordovane::engine::compact
