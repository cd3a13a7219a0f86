#pragma once
// A table's rows read from a damaged file: the counterpart of table_scan.h that keeps going. It decides
// which pages hold the table's rows when its usage map cannot be trusted, and leaves out (and logs) each row
// that does not read instead of failing the scan.

#include <cstdint>
#include <functional>
#include <span>
#include <unordered_set>
#include <vector>

#include "engine/error.h"
#include "engine/page_source.h"
#include "engine/salvage/page_census.h"
#include "engine/salvage/repair_log.h"
#include "engine/structure/table_def.h"
#include "engine/table_scan.h"

namespace ordovane::engine {

// The data pages that hold the table's rows, ascending:
//   - the pages its owned usage map lists that are its data pages; when the map does not decode, every data
//     page naming the table that the global map does not mark free;
//   - besides, data pages naming the table that no map lists but that an index entry of the table names
//     (`indexed_pages`): a map that lost a bit. Other such pages are leftovers and are not read;
//   - of two pages with the same bytes, one is a copy made by the damage: when the indexes name rows on both,
//     the one with fewer rows the indexes confirm (`confirmed_rows`); otherwise the second, when the table
//     has a unique index (the same rows twice would break it) or the page holds different rows. Its rows
//     are not taken twice, and its page is logged as lost. A listed page that names another table and copies a page elsewhere is logged as lost too, and
//     so is every page an index names rows on that is not read for the table (zeroed, overwritten, cut off).
using ConfirmedRows = std::function<Result<std::size_t>(std::uint32_t page)>;
Result<std::vector<std::uint32_t>> salvage_table_pages(const PageSource& src, const TableDef& def,
                                                       const PageCensus& census,
                                                       const std::unordered_set<std::uint32_t>& indexed_pages,
                                                       const ConfirmedRows& confirmed_rows, TableRepair& log);

// Visits each live row on `pages` as scan_table does (overflow rows followed), leaving out rows whose slot,
// overflow chain, layout or values (long values aside, which the caller reads) do not decode, and pages that
// do not read or decode; every one left out is counted in `log`. Fails only when `visit` fails.
Status salvage_rows(const PageSource& src, const TableDef& def, std::span<const std::uint32_t> pages,
                    const RowVisitor& visit, TableRepair& log);

}  // namespace ordovane::engine
