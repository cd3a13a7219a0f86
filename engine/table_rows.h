#pragma once
// Scanning the live rows of one table for what they reach: overflow targets and long-value rows.
//
// A live row is a slot on one of the table's owned pages that is neither deleted nor the relocated
// target of an overflow row (both carry 0x8000). An overflow row (0x4000) holds an RP-LE to its
// bytes; the scan follows it (refusing loops). Long values stored in one row or in a chain are
// followed to every row they occupy; the walk checks bounds, page kind and loops on the way.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/bytes.h"
#include "engine/structure/data_page.h"
#include "engine/error.h"
#include "engine/structure/row.h"

namespace ordovane::engine {

class PageSource;
struct TableDef;

struct RowReference {
    enum class Kind : std::uint8_t { overflow_target, long_value };
    Kind kind;
    RowPointer where;
    // A long value's row: the column whose value it holds, and the part of the value stored there.
    const Column* column = nullptr;
    Bytes data;
};

using RowReferenceVisitor = std::function<Status(const RowReference&)>;
// Called for every live row: its header slot (what index entries point at) and its cracked bytes.
using LiveRowVisitor = std::function<Status(RowPointer header, const CrackedRow& row)>;

// Scans the rows on `pages` (the table's owned pages, or a run of them, ascending). Either visitor may be
// empty. Errc::damaged for a page that is no data page of the table, for rows or pointers outside their
// pages and for loops.
Status scan_table_rows(const PageSource& src, const TableDef& table, std::span<const std::uint32_t> pages,
                       const RowReferenceVisitor& references, const LiveRowVisitor& rows = {});

// Fetches live rows by the pointer index entries hold, following overflow rows to their bytes.
class RowFetcher {
public:
    RowFetcher(const PageSource& src, const TableDef& table) : src_(src), table_(table) {}
    // The row's bytes, valid until the next call. Errc::damaged when `header` is not a live row of the
    // table (missing, deleted, the hidden target of an overflow row, or on another table's page).
    Result<Bytes> fetch(RowPointer header);

private:
    const PageSource& src_;
    const TableDef& table_;
    LoadedDataPage home_, target_;
};

}  // namespace ordovane::engine
