/*
 * Reads the pages of a file once and keeps a small record of each in memory, so later questions
 * about types and owners need no further reads. take fills the records and then sorts the hashes
 * of the data pages, an order copy_of needs for its search. copy_of goes back to the source for
 * the bytes, because an equal hash only picks a candidate.
 */
#include "engine/salvage/page_census.h"

#include <algorithm>

#include "engine/content_hash.h"
#include "engine/structure/data_page.h"
#include "engine/structure/usage_map.h"

namespace ordovane::engine {

Result<PageCensus> PageCensus::take(const PageSource& source, const std::atomic<bool>* stop) {
    PageCensus census;
    census.pages_.resize(source.page_count());
    std::vector<std::uint8_t> buf(source.page_size());
    for (std::uint32_t p = 1; p < source.page_count(); ++p) {
        if (stop && stop->load()) return make_error(Errc::cancelled, "the repair was stopped");
        Page& page = census.pages_[p];
        if (!source.read(p, buf)) continue;  // stays unreadable
        page.type = buf[0];
        if (page.type == static_cast<std::uint8_t>(PageType::data) ||
            page.type == static_cast<std::uint8_t>(PageType::index_node) ||
            page.type == static_cast<std::uint8_t>(PageType::index_leaf))
            page.owner = le32(buf, kDataOwnerOffset);
        if (page.type == static_cast<std::uint8_t>(PageType::data)) {
            ContentHash h;
            h.add(buf);
            page.hash = h.value();
        }
    }
    for (std::uint32_t p = 1; p < source.page_count(); ++p)
        if (census.pages_[p].type == static_cast<std::uint8_t>(PageType::data))
            census.by_hash_.emplace_back(census.pages_[p].hash, p);
    // Equal hashes end up side by side in page order: if only pages 4 and 9 hold the same bytes,
    // copy_of(9) gives 4 and copy_of(4) gives 9.
    std::sort(census.by_hash_.begin(), census.by_hash_.end());
    // The loops start at page 1, so page 0 gets its type here instead of keeping 0xFF.
    census.pages_[0].type = static_cast<std::uint8_t>(PageType::header);
    if (auto map = read_global_free_map(source)) {
        std::vector<bool> free(source.page_count(), false);
        for (std::uint32_t p : map->pages)
            if (p < free.size()) free[p] = true;
        census.free_ = std::move(free);
    }
    return census;
}

bool PageCensus::marked_free(std::uint32_t page) const { return free_ && page < free_->size() && (*free_)[page]; }

std::vector<std::uint32_t> PageCensus::data_pages_of(std::uint32_t owner) const {
    std::vector<std::uint32_t> out;
    for (std::uint32_t p = 1; p < page_count(); ++p)
        if (pages_[p].type == static_cast<std::uint8_t>(PageType::data) && pages_[p].owner == owner) out.push_back(p);
    return out;
}

Result<std::optional<std::uint32_t>> PageCensus::copy_of(const PageSource& source, std::uint32_t page) const {
    const Page& me = pages_[page];
    if (me.type != static_cast<std::uint8_t>(PageType::data)) return std::optional<std::uint32_t>{};
    // Page 0 sorts before every page in the list, so the search lands on the first entry with this
    // hash.
    auto it = std::lower_bound(by_hash_.begin(), by_hash_.end(), std::make_pair(me.hash, std::uint32_t{0}));
    std::vector<std::uint8_t> mine, other;
    for (; it != by_hash_.end() && it->first == me.hash; ++it) {
        if (it->second == page) continue;
        // The page itself is read once a candidate turns up; a page with a unique hash costs no
        // read.
        if (mine.empty()) {
            mine.resize(source.page_size());
            if (auto st = source.read(page, mine); !st) return st.error();
        }
        other.resize(source.page_size());
        if (auto st = source.read(it->second, other); !st) return st.error();
        if (mine == other) return std::optional<std::uint32_t>{it->second};
    }
    return std::optional<std::uint32_t>{};
}

}  // namespace ordovane::engine
