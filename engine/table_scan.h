#pragma once
// A table's live rows: the data pages of its owned usage map that name the table as owner, every row slot
// that is neither deleted nor the hidden target of an overflow row, overflow rows followed to their bytes.
// Pages are read one at a time.

#include <cstdint>
#include <functional>
#include <span>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/page_source.h"
#include "engine/structure/table_def.h"

namespace ordovane::engine {

struct ScanStats {
    std::uint32_t pages = 0;          // data pages of the table read
    std::uint32_t foreign_pages = 0;  // pages in the owned map that are not this table's data pages (skipped)
    std::uint64_t rows = 0;           // live rows visited
    std::uint64_t overflow_rows = 0;  // of which reached through an overflow pointer
};

// visit(where, bytes): `where` is the row's slot (the one index entries name), `bytes` the row's contents,
// valid only during the call. A failing visit stops the scan and is returned.
using RowVisitor = std::function<Status(RowPointer where, Bytes row)>;

Status scan_table(const PageSource& src, const TableDef& table, const RowVisitor& visit, ScanStats* stats = nullptr);
// The same over some of the pages of the table's owned map (read_usage_map), in the order given: a part of
// the table, for a reader that shares a table's pages out.
Status scan_table_pages(const PageSource& src, const TableDef& table, std::span<const std::uint32_t> pages,
                        const RowVisitor& visit, ScanStats* stats = nullptr);

}  // namespace ordovane::engine
