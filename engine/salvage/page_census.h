#pragma once
// One pass over every page of a damaged file: what each page says it is (its type byte, the owner a data or
// index page names) and a hash of each data page's bytes, so that a repair can find a table's pages when its
// usage map is damaged and tell a page overwritten with another page's copy. The global map is read once
// beside it; when it does not decode, no page counts as free.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/error.h"
#include "engine/page_source.h"

namespace ordovane::engine {

class PageCensus {
public:
    struct Page {
        std::uint8_t type = 0xFF;  // 0xFF: the page could not be read
        std::uint32_t owner = 0;   // data and index pages: the table definition (or "LVAL") they name
        std::uint64_t hash = 0;    // data pages: their bytes
    };

    // Fails only for I/O errors that are not a short file, and when `stop` is raised.
    static Result<PageCensus> take(const PageSource& source, const std::atomic<bool>* stop = nullptr);

    std::uint32_t page_count() const { return static_cast<std::uint32_t>(pages_.size()); }
    // REQUIRES: page < page_count().
    const Page& page(std::uint32_t page) const { return pages_[page]; }
    bool global_map_read() const { return free_.has_value(); }
    // Whether the global map marks the page free (never, when it could not be read).
    bool marked_free(std::uint32_t page) const;
    // Data pages naming `owner`, ascending.
    std::vector<std::uint32_t> data_pages_of(std::uint32_t owner) const;
    // The lowest other data page with the same bytes as `page`, if any (compared byte for byte).
    Result<std::optional<std::uint32_t>> copy_of(const PageSource& source, std::uint32_t page) const;

private:
    std::vector<Page> pages_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> by_hash_;  // data pages, (hash, page) ascending
    std::optional<std::vector<bool>> free_;
};

}  // namespace ordovane::engine
