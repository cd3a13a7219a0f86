#include "usage_map.h"

#include <algorithm>
#include <string>

#include "engine/structure/data_page.h"

namespace ordovane::engine {

namespace {

// Appends the page of each set bit, lowest bit first: with first_page 100, byte 2 holding 0x05
// gives pages 116 and 118. beyond_end is only ever raised, so one flag can gather the outcome of
// several calls.
void add_bits(Bytes bitmap, std::uint64_t first_page, std::uint32_t page_count, std::vector<std::uint32_t>& out,
              bool& beyond_end) {
    for (std::size_t i = 0; i < bitmap.size(); ++i) {
        std::uint8_t byte = bitmap[i];
        if (byte == 0) continue;
        for (int bit = 0; bit < 8; ++bit) {
            if ((byte & (1u << bit)) == 0) continue;
            // Summed in 64 bits, so a large start page cannot wrap round to a small valid number
            // before the bounds check.
            std::uint64_t page = first_page + i * 8 + static_cast<std::uint64_t>(bit);
            if (page >= page_count) {
                beyond_end = true;
                continue;
            }
            out.push_back(static_cast<std::uint32_t>(page));
        }
    }
}

std::string where_text(RowPointer rp) {
    return "usage map at page " + std::to_string(rp.page) + " row " + std::to_string(rp.row);
}

}  // namespace

// The binary search relies on pages being in ascending order, as decode_usage_map leaves it.
bool UsageMap::contains(std::uint32_t page) const { return std::binary_search(pages.begin(), pages.end(), page); }

Result<UsageMap> decode_usage_map(const PageSource& src, Bytes row, RowPointer location, bool strict) {
    UsageMap m;
    m.location = location;
    if (row.empty()) return make_error(Errc::damaged, "the " + where_text(location) + " is empty");
    bool beyond = false;
    if (row[0] == 0) {
        if (row.size() < 5) return make_error(Errc::damaged, "the " + where_text(location) + " is too short");
        m.kind = UsageMap::Kind::inline_map;
        m.start_page = le32(row, 1);
        add_bits(row.subspan(5), m.start_page, src.page_count(), m.pages, beyond);
    } else if (row[0] == 1) {
        m.kind = UsageMap::Kind::reference;
        const std::uint32_t span = src.format().layout->reference_map_span();
        // Room for every page the bitmap pages could list, taken at once: grown by doubling, the list of a
        // large table's pages was written into fresh memory again at every step. Room never filled costs
        // only address space.
        std::size_t most = 0;
        for (std::size_t off = 1; off + 4 <= row.size(); off += 4)
            if (le32(row, off) != 0) most += span;
        m.pages.reserve(std::min<std::size_t>(most, src.page_count()));
        for (std::size_t off = 1; off + 4 <= row.size(); off += 4) {
            UsageMap::Slot slot{le32(row, off), static_cast<std::uint16_t>(off)};
            m.slots.push_back(slot);
            if (slot.page == 0) continue;
            if (slot.page >= src.page_count()) {
                if (strict)
                    return make_error(Errc::damaged, "the " + where_text(location) + " names page " +
                                                         std::to_string(slot.page) + " beyond the end of the file");
                // A bitmap page that does not exist marks no page: what it would cover counts as not listed.
                m.slots.back().beyond_end = true;
                m.names_pages_beyond_end = true;
                continue;
            }
            auto view = src.view(slot.page);
            if (!view) return view.error();
            const Bytes page = view->bytes();
            if (page[0] != static_cast<std::uint8_t>(PageType::usage_map))
                return make_error(Errc::damaged, "page " + std::to_string(slot.page) + " of the " + where_text(location) +
                                                     " is not a usage-map page");
            std::uint64_t first = std::uint64_t{span} * ((off - 1) / 4);
            add_bits(page.subspan(4), first, src.page_count(), m.pages, beyond);
        }
    } else {
        return make_error(Errc::unsupported, "the " + where_text(location) + " has unknown type " + std::to_string(row[0]));
    }
    if (beyond && strict)
        return make_error(Errc::damaged, "the " + where_text(location) + " names pages beyond the end of the file");
    m.names_pages_beyond_end = m.names_pages_beyond_end || beyond;
    std::sort(m.pages.begin(), m.pages.end());
    m.pages.erase(std::unique(m.pages.begin(), m.pages.end()), m.pages.end());
    return m;
}

Result<UsageMap> read_usage_map(const PageSource& src, RowPointer where, bool strict) {
    if (where.page == 0 || where.page >= src.page_count())
        return make_error(Errc::damaged, "a usage map pointer names page " + std::to_string(where.page) + ", outside the file");
    auto view = src.view(where.page);
    if (!view) return view.error();
    auto dp = DataPage::parse(src.format(), view->bytes(), where.page);
    if (!dp) return dp.error();
    if (where.row >= dp->row_count())
        return make_error(Errc::damaged, "the " + where_text(where) + " does not exist");
    RowSlot slot = dp->slot(where.row);
    if (slot.deleted()) return make_error(Errc::damaged, "the " + where_text(where) + " is deleted");
    const Bytes row = dp->row_bytes(where.row);
    if (row.empty() || row[0] != 1) return decode_usage_map(src, row, where, strict);
    // A map of bitmap pages reads them: the row is copied out first, so that the cache does not keep its page.
    const std::vector<std::uint8_t> copy(row.begin(), row.end());
    view->reset();
    return decode_usage_map(src, copy, where, strict);
}

// The usual pointer checks apply, so a file of fewer than two pages is reported as damaged.
Result<UsageMap> read_global_free_map(const PageSource& src) {
    // Access extends the global map beyond the file's end with set bits; those are not an error here.
    return read_usage_map(src, RowPointer{1, 0}, false);
}

}  // namespace ordovane::engine
