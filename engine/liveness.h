#pragma once
// Which pages of a file are live: those reachable from the catalog. Everything else is dead, whatever its
// type byte or owner field says (freed pages keep both).
//
// Reached from: pages 0 and 1 and the usage-map pages of the global maps; the definition of MSysObjects
// (page 2); for every local table named by the catalog (and MSysObjects itself): its definition chain,
// the host pages of its maps and their usage-map pages, every page of its owned map, each index tree,
// every page of its long-value column maps, every long-value row reached from a live row (with chains)
// and every overflow target.
//
// The walk refuses what it does not fully understand rather than guess: a reached page of the wrong
// type or owner, a reached page the global map marks free, a page reached in two roles, an index tree
// with pages its usage map lacks, a catalog row naming something other than a definition, a row or
// long-value pointer outside its page, an overflow or long-value cycle, a replicated database. An index
// map that lists pages besides its tree's (other writers leave them after deletes) is a note: those
// pages are dead.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/error.h"
#include "engine/structure/index_page.h"
#include "engine/table_rows.h"

namespace ordovane::engine {

class PageSource;
struct TableDef;
struct UsageMap;

enum class PageRole : std::uint8_t {
    dead = 0,
    header,          // page 0
    global_map,      // page 1: the global maps
    map_host,        // a data page holding usage-map rows
    map_page,        // a 0x05 page of a reference usage map
    table_def,       // a page of a definition chain
    table_data,      // a data page of a table's owned map
    index,           // a node or leaf page of an index tree
    long_value,      // a data page holding long-value rows
};

const char* page_role_name(PageRole role);

struct Liveness {
    std::vector<PageRole> role;          // per page
    std::vector<std::uint32_t> owner;    // per page: the table (definition page) served; 0 = the database
    std::vector<std::uint32_t> tables;   // definition pages of the local tables walked, MSysObjects first
    std::uint32_t live_pages = 0;
    std::uint32_t dead_pages = 0;
    std::uint32_t dead_not_marked_free = 0;  // dead pages the global map does not list as free
    std::array<std::uint32_t, 256> live_by_type{};  // live pages counted by their type byte
    std::vector<std::string> notes;      // leftovers that lose no data, one sentence each

    bool live(std::uint32_t page) const { return page < role.size() && role[page] != PageRole::dead; }
};

// For an observer whose own failures do not end the walk: a failure to read (Errc::io) or a stop
// (Errc::cancelled) is returned, so that it ends the walk; any other is kept in `failed` and the walk goes on.
inline Status keep_observer_failure(const Error& e, std::optional<Error>& failed) {
    if (e.code == Errc::io || e.code == Errc::cancelled) return e;
    failed = e;
    return ok_status();
}

// What an observer does with the rows of one part of a table's row scan (a run of its owned pages), when
// the walk shares the scan out among threads: called on the part's thread, in the part's row order.
class LiveRowPart {
public:
    virtual ~LiveRowPart() = default;
    virtual Status row(RowPointer header, const CrackedRow& row) = 0;
    virtual Status long_value_data(const Column& /*column*/, Bytes /*data*/) { return ok_status(); }
};

// Work per live row done within the walk's own scan of each table, so that a caller that needs every row
// (the structure check) does not read the tables a second time. Tables come in the order of
// Liveness::tables; an error any call returns ends the walk and is its result.
//
// A walk given more than one thread scans a large table's rows in parts side by side when its observer
// takes parts: after begin_table, each part gets an object of its own (begin_part, on the part's thread,
// with the page source that thread reads through), and once every part is scanned the walk hands them
// back in the parts' order (end_part), before the index entries. An observer that does not take parts sees
// every row through the visitor begin_table set, in order, on the walk's thread.
class LiveRowObserver {
public:
    virtual ~LiveRowObserver() = default;
    // Whether begin_part and end_part are implemented.
    virtual bool takes_parts() const { return false; }
    // A part of `pages` pages. May be called from several threads at once: it only reads what begin_table
    // set up. `source` reads the same file as the walk's own, through a handle of the calling thread's.
    virtual std::unique_ptr<LiveRowPart> begin_part(const TableDef& /*table*/, const PageSource& /*source*/,
                                                    std::size_t /*pages*/) {
        return nullptr;
    }
    // Each part's rows, in order, on the walk's thread; `part` is what begin_part returned.
    virtual Status end_part(const TableDef& /*table*/, std::unique_ptr<LiveRowPart> /*part*/) { return ok_status(); }
    // Before the rows of `table` are scanned (`owned`: its owned-pages map); sets `rows` to see each live
    // row, after the walk followed the row's overflow pointer and long values.
    virtual Status begin_table(const TableDef& table, const UsageMap& owned, LiveRowVisitor& rows) = 0;
    // Each stored long value of a live row, as the walk follows it before it hands the row over: the part
    // held by each of its rows in turn, the row's long-value columns in the table's order.
    virtual Status long_value_data(const Column& /*column*/, Bytes /*data*/) { return ok_status(); }
    // After the rows, the walk reads each index of the table (in physical_indexes order) and hands over
    // every leaf entry in key order, with the leaf page holding it. A tree the walk refuses ends the walk.
    virtual Status index_entry(std::size_t /*index*/, const IndexEntry& /*entry*/, std::uint32_t /*leaf*/) {
        return ok_status();
    }
    // Whether index_entry may be called for different indexes of a table at once (each index's entries
    // still in order, on one thread), after begin_indexes: a walk given more than one thread reads a table's
    // large index trees side by side.
    virtual bool takes_indexes_apart() const { return false; }
    // On the walk's thread after the table's rows, before the entries of indexes read side by side: what
    // index_entry looks up is made ready to be looked up from several threads.
    virtual Status begin_indexes(const TableDef& /*table*/) { return ok_status(); }
    // After every row and index entry of the table was seen.
    virtual Status end_table(const TableDef& table) = 0;
};

// Two observers of one walk: each call goes to the first, then (unless it failed) to the second.
class ObserverPair final : public LiveRowObserver {
public:
    ObserverPair(LiveRowObserver& first, LiveRowObserver& second) : first_(first), second_(second) {}
    Status begin_table(const TableDef& table, const UsageMap& owned, LiveRowVisitor& rows) override;
    Status long_value_data(const Column& column, Bytes data) override;
    Status index_entry(std::size_t index, const IndexEntry& entry, std::uint32_t leaf) override;
    Status end_table(const TableDef& table) override;
    bool takes_parts() const override { return first_.takes_parts() && second_.takes_parts(); }
    std::unique_ptr<LiveRowPart> begin_part(const TableDef& table, const PageSource& source, std::size_t pages) override;
    Status end_part(const TableDef& table, std::unique_ptr<LiveRowPart> part) override;
    bool takes_indexes_apart() const override { return first_.takes_indexes_apart() && second_.takes_indexes_apart(); }
    Status begin_indexes(const TableDef& table) override;

private:
    LiveRowObserver& first_;
    LiveRowObserver& second_;
    LiveRowVisitor first_rows_, second_rows_;
};

// How a walk may share out the scan of each table's rows: on up to `threads` threads (the caller's among
// them, each other one reading through a file handle of its own), in parts of `pages_per_part` of the
// table's owned pages. A table of fewer than two parts is scanned in one go.
struct RowScanSharing {
    // Not explicit: a thread count alone says how to share.
    RowScanSharing(unsigned threads = 1, std::size_t pages_per_part = 256)
        : threads(threads), pages_per_part(pages_per_part) {}
    unsigned threads;
    // Enough that a part's own setting up is small beside its rows, few enough that the parts of a table of
    // some megabytes keep several threads busy.
    std::size_t pages_per_part;
};

// Walks the file from its catalog. Errc::damaged, unsupported or refused with a message naming the page
// when the file is not fully understood. Shared out (`sharing`), the rows of a large table are scanned in
// parts side by side, unless the observer does not take parts; the result, and the first error, are those
// of a walk on one thread.
Result<Liveness> compute_liveness(const PageSource& source, LiveRowObserver* observer = nullptr,
                                  RowScanSharing sharing = {});
// The same walk from the catalog as read_catalog read it from `source`, for a caller that reads it too: the
// walk meets its error where it would have read it.
Result<Liveness> compute_liveness(const PageSource& source, const Result<std::vector<CatalogEntry>>& catalog,
                                  LiveRowObserver* observer = nullptr, RowScanSharing sharing = {});

}  // namespace ordovane::engine
