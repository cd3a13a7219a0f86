#pragma once
// Repair of a damaged database into a new, compacted file, and the account of what was lost.
//
// The source is judged first (the health check of check.h). A sound file is compacted as compact_database
// does. A damaged one is copied in salvage mode (compact/compactor.h): every row, long value and table
// that still reads is kept, what does not is left out and logged, indexes are rebuilt from the rows kept,
// usage maps and the global map are written anew. The output goes the way compaction's does (a temporary
// file, then the checks, then the rename): it must pass the health check and hold exactly the rows the
// salvage kept, table by table, read back twice (the structure layer and the general reader). The source
// is only ever read; the output is complete or absent.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/salvage/repair_log.h"

namespace ordovane::engine::repair {

struct RepairOptions {
    std::string password;  // UTF-8, "" for none
    std::function<void(double)> progress;
    const std::atomic<bool>* stop = nullptr;
    // Salvage even a file the check finds sound (for tests: a salvage must then lose nothing).
    bool salvage_always = false;
};

struct RepairReport {
    std::uint64_t bytes_before = 0;
    std::uint64_t bytes_after = 0;
    std::vector<std::string> source_damage;  // what the check found, in its words
    RepairLog log;                           // empty when the file was compacted as it was

    // Whether anything was damaged: the output is then a repaired file, never presented as undamaged.
    bool damaged() const { return !source_damage.empty() || log.damaged(); }
};

// Errc::damaged when nothing could be saved (the header or the catalog's definition does not read), the
// errors of compaction otherwise (a missing password, a destination that cannot be written, a stop).
Result<RepairReport> repair_database(const std::filesystem::path& source, const std::filesystem::path& destination,
                                     const RepairOptions& options);

}  // namespace ordovane::engine::repair
