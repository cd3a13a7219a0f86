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
    // How many threads may work on this file at once. With 1 every pass runs on the calling thread (a caller
    // that compacts several files at once gives each one core); with more, the source's check and reader and
    // the output's reader run beside the copy when the file is large enough to be worth it. Waiting for the
    // disk to take the output in is not work: it always runs beside the verification.
    unsigned threads = 2;
    // Called once the work is done and only the wait for the disk is left (the output's flush and its move
    // into place), so that a caller compacting several files can start the next one meanwhile. May be empty.
    std::function<void()> waiting;
    // Whether the output's folder is flushed once the output is in place, so that its name survives a power
    // loss. A caller putting many outputs into one folder turns it off and calls sync_folder (output_file.h)
    // once after the last: the flushes of one folder by files finishing together wait for one another.
    bool sync_folder = true;
};

struct CompactReport {
    std::uint64_t bytes_before = 0;
    std::uint64_t bytes_after = 0;
    std::uint32_t pages_before = 0;
    std::uint32_t pages_after = 0;
    // Permission rows of tables that no longer exist, left out of the output (see catalog.h).
    std::uint64_t dropped_permission_rows = 0;
};

// The threads worth giving the compaction of the file at `source` (CompactOptions::threads) when `threads`
// are free for it (all of them when its size cannot be read):
// each one more costs its start, a page source of its own and smaller parts for every shared-out pass,
// which a small file does not win back. Measured on 15 cores, each figure the mean of 20 runs: 4 MiB
// 5.6 ms with two threads, 5.9 with four, 6.6 with fifteen; 10 MiB 9.4 and 10.6 ms with four and fifteen;
// 32 MiB 19.2 and 21.0; 100 MiB 35.8 and 38.1; 256 MiB alike from four to fifteen; 1 GiB 0.32 s with four,
// 0.28-0.29 with eight or fifteen.
unsigned threads_worth(const std::filesystem::path& source, unsigned threads);

// Opens a database to be copied: Office encryption unlocked with the password, a Jet password checked.
Result<std::unique_ptr<PageSource>> open_source(const std::filesystem::path& source, const std::string& password,
                                                PageSource::PartialPage partial = PageSource::PartialPage::refuse);

Result<CompactReport> compact_database(const std::filesystem::path& source, const std::filesystem::path& destination,
                                       const CompactOptions& options);

}  // namespace ordovane::engine::compact
