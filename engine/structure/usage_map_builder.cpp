#include "engine/structure/usage_map_builder.h"

#include <algorithm>
#include <cassert>

#include "engine/structure/data_page.h"
#include "engine/structure/data_page_builder.h"
#include "engine/structure/usage_map.h"

namespace ordovane::engine {

namespace {

constexpr std::uint8_t kBitmapPageVersion = 0x01;

// The bitmap bytes Access gives a new map row.
std::size_t standard_bitmap_bytes(const Format& format) { return format.jet3() ? 128 : 64; }

}  // namespace

std::vector<std::uint8_t> encode_inline_map(std::uint32_t start, std::size_t bitmap_bytes,
                                            const std::vector<std::uint32_t>& pages) {
    std::vector<std::uint8_t> row(kUsageMapInlineBitmap + bitmap_bytes, 0);
    row[0] = static_cast<std::uint8_t>(UsageMap::Kind::inline_map);
    put_le32(row, kUsageMapInlineStart, start);
    for (auto p : pages) {
        assert(p >= start && p - start < bitmap_bytes * 8);
        const std::uint32_t bit = p - start;
        row[kUsageMapInlineBitmap + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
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
            page[0] = static_cast<std::uint8_t>(PageType::usage_map);
            page[1] = kBitmapPageVersion;
            out.bitmaps.emplace_back(slot, std::move(page));
        }
        const std::uint32_t bit = p % span;
        out.bitmaps.back().second[kUsageMapBitmapPageData + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    return out;
}

std::vector<std::uint8_t> encode_reference_map(std::size_t slots,
                                               const std::vector<std::pair<std::size_t, std::uint32_t>>& slot_pages) {
    std::vector<std::uint8_t> row(kUsageMapReferenceSlots + 4 * slots, 0);
    row[0] = static_cast<std::uint8_t>(UsageMap::Kind::reference);
    for (auto [slot, page] : slot_pages) {
        assert(slot < slots);
        put_le32(row, kUsageMapReferenceSlots + 4 * slot, page);
    }
    return row;
}

void set_bits_from(MutableBytes bitmap, std::uint64_t first_page, std::uint64_t from) {
    for (std::size_t i = 0; i < bitmap.size(); ++i) {
        std::uint8_t v = 0;
        for (unsigned b = 0; b < 8; ++b)
            if (first_page + i * 8 + b >= from) v = static_cast<std::uint8_t>(v | (1u << b));
        bitmap[i] = v;
    }
}

BuiltUsageMap build_usage_map(const Format& format, const std::vector<std::uint32_t>& pages,
                              const std::function<std::uint32_t()>& allocate) {
    assert(std::is_sorted(pages.begin(), pages.end()));
    const Layout& layout = *format.layout;
    const std::size_t standard = standard_bitmap_bytes(format);
    // An inline row may grow to fill most of a page; past that the pages go to bitmap pages.
    const std::size_t largest_inline = DataPageBuilder::max_row_size(layout) - kUsageMapInlineBitmap - 64;
    const std::uint32_t start = pages.empty() ? 0 : pages.front() / 8 * 8;
    const std::size_t needed = pages.empty() ? 0 : (pages.back() - start) / 8 + 1;
    BuiltUsageMap out;
    if (needed <= largest_inline) {
        out.row = encode_inline_map(start, std::max(standard, needed), pages);
        return out;
    }
    auto bitmaps = encode_reference_bitmaps(layout, pages);
    std::vector<std::pair<std::size_t, std::uint32_t>> slots;
    for (auto& [slot, image] : bitmaps.bitmaps) {
        const std::uint32_t page_no = allocate();
        slots.emplace_back(slot, page_no);
        out.bitmap_pages.emplace_back(page_no, std::move(image));
    }
    const std::size_t slot_count = std::max<std::size_t>((standard + 4) / 4, slots.back().first + 1);
    out.row = encode_reference_map(slot_count, slots);
    return out;
}

BuiltGlobalMap build_global_map(const Format& format, const std::function<std::uint32_t()>& page_count,
                                std::vector<std::uint32_t> free_pages, const std::function<std::uint32_t()>& allocate) {
    const Layout& layout = *format.layout;
    const std::size_t standard = standard_bitmap_bytes(format);
    // Half a page less room for two map rows and their slots: where Access moves to a reference map.
    const std::size_t max_row = DataPageBuilder::max_row_size(layout) / 2 - 2 * (kUsageMapInlineBitmap + standard);
    BuiltGlobalMap out;
    std::vector<std::uint8_t> row;
    std::size_t bytes = std::max<std::size_t>(standard, (page_count() + 7) / 8);
    bytes = (bytes + standard - 1) / standard * standard;
    if (bytes + kUsageMapInlineBitmap <= max_row) {
        for (std::uint32_t p = page_count(); p < bytes * 8; ++p) free_pages.push_back(p);
        row = encode_inline_map(0, bytes, free_pages);
    } else {
        const std::uint32_t span = layout.reference_map_span();
        std::vector<std::pair<std::size_t, std::uint32_t>> slots;
        while (slots.size() * span < page_count()) slots.emplace_back(slots.size(), allocate());
        std::vector<std::vector<std::uint8_t>> images(slots.size(), std::vector<std::uint8_t>(layout.page_size, 0));
        for (auto& image : images) {
            image[0] = static_cast<std::uint8_t>(PageType::usage_map);
            image[1] = kBitmapPageVersion;
        }
        for (std::uint32_t p : free_pages)
            images[p / span][kUsageMapBitmapPageData + (p % span) / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
        for (auto& [slot, page] : slots) out.bitmap_pages.emplace_back(page, std::move(images[slot]));
        row = encode_reference_map(slots.size(), slots);
    }
    DataPageBuilder page1(layout, 1);
    page1.add(row);
    page1.add(encode_inline_map(0, standard, {}));
    out.page1 = page1.take();
    return out;
}

}  // namespace ordovane::engine
