#pragma once
// The structure check of a whole file. Findings are sentences for people, one per inconsistency:
//   - every reached page has the type and owner its role needs, and no reached page is marked free
//     (the liveness walk);
//   - each index tree equals its usage map, is ordered and linked correctly (the liveness walk);
//   - a table's free-space map lists only pages of its owned map;
//   - index entries point at live rows of their table, and there are as many as rows (less the rows
//     whose indexed columns are all null when the index ignores nulls);
//   - the key of an index on integer, date/time, currency, floating-point and byte columns equals the
//     value in the row (text keys follow Access's sort order, which is not rebuilt here: only their
//     order and counts are checked);
//   - long-value chains stay inside the file and do not loop (the row scan);
//   - catalog columns that hold table Ids (MSysACEs.ObjectId, MSysComplexColumns) name tables that
//     exist.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/liveness.h"

namespace ordovane::engine {

class PageSource;

struct CheckReport {
    std::vector<std::string> findings;
    Liveness liveness;  // empty when the walk itself failed (its reason is the first finding)

    bool consistent() const { return findings.empty(); }
};

// Checks the file. Fails (rather than reporting findings) only when the file cannot be read at all:
// I/O errors and encryption this engine cannot undo.
Result<CheckReport> check_file(const PageSource& source);

}  // namespace ordovane::engine
