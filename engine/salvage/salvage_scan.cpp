#include "engine/salvage/salvage_scan.h"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/structure/data_page.h"
#include "engine/structure/overflow_row.h"
#include "engine/structure/row.h"
#include "engine/structure/usage_map.h"

namespace ordovane::engine {
namespace {

std::string page_text(std::uint32_t page) { return "page " + std::to_string(page); }

bool has_unique_index(const TableDef& def) {
    return std::any_of(def.physical_indexes.begin(), def.physical_indexes.end(),
                       [](const PhysicalIndex& ix) { return (ix.flags & kIndexUnique) != 0; });
}

// Whether a data page holds two live rows with different bytes. A table of one repeated row fills its pages
// alike, so only a copy of such a page tells damage from data.
Result<bool> holds_distinct_rows(const PageSource& src, std::uint32_t page_no) {
    std::vector<std::uint8_t> page(src.page_size());
    if (auto st = src.read(page_no, page); !st) return st.error();
    auto dp = DataPage::parse(src.format(), page, page_no);
    if (!dp) return false;
    std::optional<Bytes> first;
    for (std::uint16_t r = 0; r < dp->row_count(); ++r) {
        if (dp->slot(r).deleted()) continue;
        const Bytes row = dp->row_bytes(r);
        if (!first) first = row;
        else if (!std::equal(row.begin(), row.end(), first->begin(), first->end())) return true;
    }
    return false;
}

// A row reads when it cracks and every value but its long values decodes.
Status row_reads(const PageSource& src, const TableDef& def, Bytes bytes) {
    auto row = crack_row(src.format(), def, bytes);
    if (!row) return row.error();
    for (const Column& c : def.columns) {
        if (is_long_value_type(c.stored_type())) {
            auto field = row->field(c);
            if (!field) return field.error();
            continue;
        }
        auto v = decode_value(src, c, *row);
        if (!v) return v.error();
    }
    return ok_status();
}

// Where the run of zero bytes that ends a torn page starts, or the page's size when no live row of it is all
// zeros. Every row Jet writes starts with a column count of at least one, so a live row of nothing but zeros
// is one the write never reached: the page was cut off mid-write, and so is any row that ends in that run.
std::size_t torn_tail(Bytes page, const DataPage& dp) {
    bool torn = false;
    for (std::uint16_t r = 0; r < dp.row_count() && !torn; ++r) {
        const RowSlot slot = dp.slot(r);
        if (slot.deleted() || slot.size() == 0) continue;
        const Bytes row = dp.row_bytes(r);
        torn = std::all_of(row.begin(), row.end(), [](std::uint8_t b) { return b == 0; });
    }
    if (!torn) return page.size();
    std::size_t tail = page.size();
    while (tail > 0 && page[tail - 1] == 0) --tail;
    return tail;
}

}  // namespace

Result<std::vector<std::uint32_t>> salvage_table_pages(const PageSource& src, const TableDef& def,
                                                       const PageCensus& census,
                                                       const std::unordered_set<std::uint32_t>& indexed_pages,
                                                       const ConfirmedRows& confirmed_rows, TableRepair& log) {
    const auto is_mine = [&](std::uint32_t p) {
        return p < census.page_count() && census.page(p).type == static_cast<std::uint8_t>(PageType::data) &&
               census.page(p).owner == def.page;
    };
    std::vector<std::uint32_t> pages;
    std::unordered_set<std::uint32_t> listed;
    // Pages beyond the end of a cut file are gone: the map's other pages still say which are the table's.
    auto map = read_usage_map(src, def.owned_map, false);
    if (map && map->names_pages_beyond_end) {
        log.map_beyond_end = true;
        log.findings.push_back("its usage map names pages beyond the end of the file: the rows they held are lost");
    }
    if (map) {
        for (std::uint32_t p : map->pages) {
            listed.insert(p);
            if (is_mine(p)) {
                pages.push_back(p);
                continue;
            }
            // A listed page of another table that copies a page elsewhere was this table's page once.
            if (p < census.page_count() && census.page(p).type == static_cast<std::uint8_t>(PageType::data) &&
                census.page(p).owner != kLvalOwner) {
                auto copy = census.copy_of(src, p);
                if (!copy) return copy.error();
                if (*copy) {
                    log.lost_row_pages.insert(p);
                    log.uncounted_pages.insert(p);
                    log.findings.push_back(page_text(p) + ", listed by the table's usage map, holds a copy of " +
                                           page_text(**copy) + ": the rows it held are lost");
                }
            } else if (p < census.page_count() && census.page(p).type != static_cast<std::uint8_t>(PageType::data)) {
                // A page the map lists that is no data page at all (zeroed, or written over by another kind
                // of page): whatever rows it held are lost, and only an index or the row count can tell how many.
                log.lost_row_pages.insert(p);
                log.uncounted_pages.insert(p);
                log.findings.push_back(page_text(p) + ", listed by the table's usage map, is no data page (type " +
                                       std::to_string(census.page(p).type) + "): the rows it held, if any, are lost");
            }
        }
    } else {
        log.findings.push_back("its usage map does not read (" + map.error().message +
                               "): its pages were found by the table they name");
    }
    for (std::uint32_t p : census.data_pages_of(def.page)) {
        if (listed.contains(p)) continue;
        if (!map) {
            if (!census.marked_free(p)) pages.push_back(p);
            continue;
        }
        if (indexed_pages.contains(p)) {
            pages.push_back(p);
            log.findings.push_back(page_text(p) + " holds rows an index names but the usage map did not list it");
        }
    }
    std::sort(pages.begin(), pages.end());
    // Of two pages with the same bytes, one is a copy made by the damage. When the indexes name rows on both,
    // the page more of whose rows they confirm is the original; otherwise the later page is taken for the
    // copy when the table has a unique index or the page holds different rows (a table of one repeated row
    // fills its pages alike, so such pages are kept).
    const bool unique = has_unique_index(def);
    std::vector<std::uint32_t> kept;
    auto drop = [&](std::uint32_t p, std::uint32_t original) {
        log.lost_row_pages.insert(p);
        log.uncounted_pages.insert(p);
        log.findings.push_back(page_text(p) + " holds the same bytes as " + page_text(original) +
                               ": one overwrote the other, so their rows are taken once");
    };
    for (std::uint32_t p : pages) {
        auto copy = census.copy_of(src, p);
        if (!copy) return copy.error();
        auto other = *copy ? std::lower_bound(kept.begin(), kept.end(), **copy) : kept.end();
        if (other == kept.end() || *other != **copy) {
            kept.push_back(p);
            continue;
        }
        if (indexed_pages.contains(p) && indexed_pages.contains(**copy)) {
            auto mine = confirmed_rows(p);
            if (!mine) return mine.error();
            auto theirs = confirmed_rows(**copy);
            if (!theirs) return theirs.error();
            if (*mine > *theirs) {
                kept.erase(other);
                kept.push_back(p);
                drop(**copy, p);
                continue;
            }
            if (*mine < *theirs) {
                drop(p, **copy);
                continue;
            }
        }
        bool copied = unique;
        if (!copied) {
            auto distinct = holds_distinct_rows(src, p);
            if (!distinct) return distinct.error();
            copied = *distinct;
        }
        if (copied) drop(p, **copy);
        else kept.push_back(p);
    }
    pages = std::move(kept);
    // A page the table's indexes name rows on but that is not read for it held rows that are lost now.
    std::vector<std::uint32_t> named(indexed_pages.begin(), indexed_pages.end());
    std::sort(named.begin(), named.end());
    for (std::uint32_t p : named) {
        if (std::binary_search(pages.begin(), pages.end(), p) || log.lost_row_pages.contains(p)) continue;
        log.lost_row_pages.insert(p);
        log.uncounted_pages.insert(p);
        if (log.findings.size() < 100)
            log.findings.push_back(page_text(p) + " held rows the table's indexes name, but is no longer a page of the table");
    }
    return pages;
}

Status salvage_rows(const PageSource& src, const TableDef& def, std::span<const std::uint32_t> pages,
                    const RowVisitor& visit, TableRepair& log) {
    std::vector<std::uint8_t> page(src.page_size());
    LoadedDataPage other;  // where overflow rows lead
    auto lose = [&](std::uint32_t page_no, std::uint64_t rows, const std::string& why) {
        log.rows_lost += rows;
        log.lost_row_pages.insert(page_no);
        if (rows == 0) log.uncounted_pages.insert(page_no);
        if (log.findings.size() < 100) log.findings.push_back(why);
    };
    for (std::uint32_t page_no : pages) {
        if (auto st = src.read(page_no, page); !st) {
            lose(page_no, 0, page_text(page_no) + " does not read: " + st.error().message);
            continue;
        }
        auto dp = DataPage::parse(src.format(), page, page_no);
        if (!dp) {
            lose(page_no, 0, page_text(page_no) + " does not decode: " + dp.error().message);
            continue;
        }
        const std::size_t tail = torn_tail(page, *dp);
        for (std::uint16_t r = 0; r < dp->row_count(); ++r) {
            const RowSlot slot = dp->slot(r);
            if (slot.deleted()) continue;
            const RowPointer where{page_no, static_cast<std::uint8_t>(r)};
            const std::string at = page_text(page_no) + " row " + std::to_string(r);
            if (slot.end > tail) {
                lose(page_no, 1, "the row at " + at + " is lost: the page ends in zeros from byte " +
                                     std::to_string(tail) + ", where its write was cut off");
                continue;
            }
            Bytes bytes = dp->row_bytes(r);
            if (slot.overflow()) {
                auto target = follow_overflow(src, def.page, where, bytes, other);
                if (!target) {
                    lose(page_no, 1, "the row at " + at + " is lost: " + target.error().message);
                    continue;
                }
                bytes = *target;
            }
            if (auto st = row_reads(src, def, bytes); !st) {
                lose(page_no, 1, "the row at " + at + " is lost: " + st.error().message);
                continue;
            }
            if (auto st = visit(where, bytes); !st) return st;
        }
    }
    return ok_status();
}

}  // namespace ordovane::engine
