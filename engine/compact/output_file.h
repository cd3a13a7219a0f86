#pragma once
// The compacted file's way onto disk: written as an unnamed file in the destination's folder (O_TMPFILE),
// flushed, and linked into place only once the caller has verified it. Until commit() succeeds the
// destination is untouched; a failure, a cancel, destruction or even a killed process leaves nothing
// behind. Where the file system has no unnamed files, a hidden temporary file beside the destination is
// written and renamed instead (a killed process may then leave it).

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"

namespace ordovane::engine::compact {

// Test hook: when positive, the n-th write from now on fails with Errc::io (counted over all output
// files of the process). 0 disables it.
void inject_write_failure_after(int n);

// Flushes a folder's entries to disk (best effort: a folder that cannot be opened or flushed is left as it
// is), so that the names of files put in it survive a power loss.
void sync_folder(const std::filesystem::path& folder);

class OutputFile {
public:
    // Creates the unnamed (or temporary) file in destination's folder. Refuses (Errc::destination) a destination that is
    // the source file itself (same device and inode, whatever the spelling), a destination whose
    // folder does not exist or cannot be written, and a destination that is a folder.
    static Result<OutputFile> create(const std::filesystem::path& destination, const std::filesystem::path& source);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // removes the temporary file unless committed

    // Says the file will be about `bytes` long, before the first write: room is set aside on the disk for
    // a file of a few MiB or more when the disk has twice that free (best effort: a file system that cannot
    // is left to grow the file as it is written), as writes into room set aside cost the file system less
    // than writes that grow the file, and finish() gives back what the file did not use; a large file has
    // its writes gathered in a larger window.
    void expect_size(std::uint64_t bytes);
    // Writes data at offset (pages may be written in any order). Writes that fall close together are
    // gathered into larger ones, so an error may show at a later call or at finish().
    Status write_at(std::uint64_t offset, Bytes data);
    // Writes out what is gathered: the file is complete and can be reopened for verification.
    Status finish();
    // Starts the flush of what is not yet on its way to the disk, without waiting for it, so that the disk
    // catches up while the file is verified: after finish(), once the readers are on their way (the start
    // costs a small file a share of its run: 0.4 ms of 10 at 10 MiB).
    void start_writeback();
    // Waits for the finished file to reach the disk (fsync). May run on a thread of its own while the
    // caller verifies the file through another handle; commit() follows it, not beside it.
    Status sync();
    // Flushes the file (unless sync() did), puts it in place over the destination and, unless told not to,
    // flushes the folder's entry (sync_folder). A caller putting many outputs into one folder may flush it
    // once after the last: each flush of the folder is a disk flush of its own.
    Status commit(bool flush_folder = true);
    // Removes the temporary file now.
    void discard();

    // A path that opens the file before commit (for an unnamed file, its /proc/self/fd entry).
    const std::filesystem::path& temporary_path() const { return temp_; }
    const std::filesystem::path& destination() const { return destination_; }

private:
    OutputFile() = default;

    std::filesystem::path destination_;
    std::filesystem::path temp_;
    Status flush_run();
    Status write_out(std::uint64_t offset, Bytes data);
    Status rename_into_place();
    Status link_into_place();

    int fd_ = -1;
    // Writes not yet made: a window of bytes for the file from run_offset_ on, and which ranges of it
    // (offsets into it, sorted, apart) hold written bytes.
    std::vector<std::uint8_t> run_;
    std::uint64_t run_offset_ = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> filled_;
    std::uint64_t unflushed_ = 0;    // bytes written since the disk was last asked to catch up
    std::uint64_t end_ = 0;          // the file's size: the end of the furthest write
    bool reserved_ = false;          // room was set aside beyond what may be written
    std::size_t window_ = 0;           // the size of run_ once in use
    bool finished_ = false;
    bool synced_ = false;
    bool committed_ = false;
    bool anonymous_ = false;  // an O_TMPFILE file: temp_ names its descriptor, not a folder entry
};

}  // namespace ordovane::engine::compact
