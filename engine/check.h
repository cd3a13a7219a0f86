#pragma once
// The judgement of a file's health, made once and used by `check` (which prints it) and by compaction
// (which refuses a damaged file). Findings are sentences for people, one per inconsistency, each at one of
// two levels: damage (anything that loses or misreads data) and notes (waste and leftovers that lose no
// data). Damage:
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
//   - every value of every live row decodes as its column's type (long values followed), as compaction
//     and its verification read them.
// Notes:
//   - catalog columns that hold table Ids (MSysACEs.ObjectId, MSysComplexColumns) name tables that
//     exist (an orphan Id that compaction would turn into another table's Id is damage);
//   - a table's free-space map lists only pages of its owned map;
//   - pages the global map marks in use that nothing reaches.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/liveness.h"

namespace ordovane::engine {

class PageSource;

enum class Health : std::uint8_t { ok, notes, damage };

const char* health_name(Health health);

struct CheckReport {
    std::vector<std::string> damage;  // in the order found: the first is what a refusal names
    std::vector<std::string> notes;
    Liveness liveness;  // empty when the walk itself failed (its reason is the first damage)

    Health health() const { return !damage.empty() ? Health::damage : !notes.empty() ? Health::notes : Health::ok; }
    bool consistent() const { return damage.empty() && notes.empty(); }
    // The first damage, else the first note; only when !consistent().
    const std::string& first_finding() const { return damage.empty() ? notes.front() : damage.front(); }
};

// Checks the file. Fails (rather than reporting findings) only when the file cannot be read at all:
// I/O errors and encryption this engine cannot undo, or when `stop` is raised (Errc::cancelled).
// `also`, when given, sees every table and live row of the walk as well (after the check's own work on
// each): a caller's work per row without a second read of the file. An error it returns ends the check.
// `sharing`: how the scan of a large table's rows may be shared out among threads (compute_liveness); the
// report is the same either way.
Result<CheckReport> check_file(const PageSource& source, const std::atomic<bool>* stop = nullptr,
                               LiveRowObserver* also = nullptr, RowScanSharing sharing = {});
// The same check from the catalog as read_catalog read it from `source`, for a caller whose own work needs it.
Result<CheckReport> check_file(const PageSource& source, const Result<std::vector<CatalogEntry>>& catalog,
                               const std::atomic<bool>* stop, LiveRowObserver* also, RowScanSharing sharing);

// The threads worth sharing a check of a file of `file_bytes` among when `threads` are free for it: each
// one more costs its start, a page source of its own and smaller parts. Measured on 15 cores (the process
// held to so many cores by taskset, each figure the mean of 15 or 20 runs): 16 MiB 4.1 ms with four, 4.6
// with eight, 6.3 with fifteen; 64 MiB 9.4, 7.3 and 8.6 ms; 256 MiB 23.4, 17.6 and 16.6 ms.
unsigned check_threads_worth(std::uint64_t file_bytes, unsigned threads);

}  // namespace ordovane::engine
