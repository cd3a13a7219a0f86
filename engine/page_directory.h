#pragma once
// From a page number to the entries of that page, in a list sorted by page, in one step. The lists it serves
// (a table's rows, by page and slot) are looked up in the order of an index's keys, which is unrelated to the
// rows' order, and a binary search of a large list misses the cache at nearly every step. The directory is
// dense over the pages from the list's first to its last; a list spread thinly over many more pages than it
// has entries keeps the binary search instead, so the directory never outgrows a few times the list.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ordovane::engine {

class PageDirectory {
public:
    // `page_of(i)`, for i in [0, count), should not decrease; a list that does gets no directory.
    template <typename PageOf>
    void build(std::size_t count, PageOf page_of) {
        start_.clear();
        if (count == 0) return;
        first_ = page_of(0);
        const std::uint32_t last = page_of(count - 1);
        if (last < first_ || std::uint64_t{last} - first_ + 1 > kSpread * std::uint64_t{count} + kSmall) return;
        for (std::size_t i = 1; i < count; ++i)
            if (page_of(i) < page_of(i - 1)) return;  // not sorted after all: the search below is as good as any
        const std::uint64_t span = std::uint64_t{last} - first_ + 1;
        start_.assign(static_cast<std::size_t>(span) + 1, 0);
        for (std::size_t i = 0; i < count; ++i) ++start_[page_of(i) - first_ + 1];
        for (std::size_t p = 1; p < start_.size(); ++p) start_[p] += start_[p - 1];
    }

    // The entries [begin, end) on `page`, from the same list and `page_of` as build().
    template <typename PageOf>
    std::pair<std::size_t, std::size_t> find(std::uint32_t page, std::size_t count, PageOf page_of) const {
        if (!start_.empty()) {
            if (page < first_ || page - first_ + 1 >= start_.size()) return {0, 0};
            return {start_[page - first_], start_[page - first_ + 1]};
        }
        std::size_t lo = 0, hi = count;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (page_of(mid) < page) lo = mid + 1;
            else hi = mid;
        }
        std::size_t end = lo;
        while (end < count && page_of(end) == page) ++end;
        return {lo, end};
    }

private:
    static constexpr std::uint64_t kSpread = 8;    // directory slots allowed per entry
    static constexpr std::uint64_t kSmall = 4096;  // and a few pages more, whatever the list
    std::uint32_t first_ = 0;
    std::vector<std::uint32_t> start_;  // start_[p - first_] is the first entry of page p; one more at the end
};

}  // namespace ordovane::engine
