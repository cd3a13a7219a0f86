#pragma once
// Compaction of one database into a new file with exactly the same contents and no dead space.
//
// The source is only ever read. The output is built as a temporary file beside the destination,
// re-opened with the engine's own reader, structure-checked and compared table by table with the
// source (row count and content hash); only then is it renamed over the destination. On any failure,
// on a stop request and on a difference the temporary file is removed and the destination is left as
// it was.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/error.h"
#include "engine/page_source.h"

namespace ordovane::engine::compact {

struct CompactOptions {
    // The database password (UTF-8), "" for none. Ignored for a file without a password.
    std::string password;
    // Called now and then with the fraction done (0..1). May be empty.
    std::function<void(double)> progress;
    // Polled once per page; when it becomes true the compaction stops with Errc::cancelled.
    const std::atomic<bool>* stop = nullptr;
};

struct CompactReport {
    std::uint64_t bytes_before = 0;
    std::uint64_t bytes_after = 0;
    std::uint32_t pages_before = 0;
    std::uint32_t pages_after = 0;
    // Permission rows of tables that no longer exist, left out of the output (see catalog.h).
    std::uint64_t dropped_permission_rows = 0;
};

// Opens a database to be copied: Office encryption unlocked with the password, a Jet password checked.
Result<std::unique_ptr<PageSource>> open_source(const std::filesystem::path& source, const std::string& password,
                                                PageSource::PartialPage partial = PageSource::PartialPage::refuse);

Result<CompactReport> compact_database(const std::filesystem::path& source, const std::filesystem::path& destination,
                                       const CompactOptions& options);

}  // namespace ordovane::engine::compact
