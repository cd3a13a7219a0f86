#pragma once
// What a table's properties (its catalog row's LvProp) add to its definition: the result type of each
// calculated column, which the column block does not hold.

#include "engine/catalog.h"
#include "engine/error.h"
#include "engine/page_source.h"
#include "engine/structure/table_def.h"

namespace ordovane::engine {

// Sets Column::result_type of the calculated columns of `def` from the ResultType properties of `table`.
// Tables without calculated columns are left untouched without reading anything. Errc::damaged when the
// catalog row or its property list cannot be read.
Status read_result_types(const PageSource& src, const CatalogEntry& table, TableDef& def);

}  // namespace ordovane::engine
