#include "engine/compact/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace ordovane::engine::compact {
namespace {

std::atomic<int> g_fail_after{0};

// Writes are gathered in a window, which starts a little below the write that opens it: of 256 KiB, or of
// 1 MiB for a file expected to be large (a 1 GiB compaction, 15 cores: 372-389 ms with 256 KiB, 309-331 with
// 1 MiB, 318-328 with 2 MiB, and 347-861 with 4 MiB); the disk is asked to start writing back every so
// many bytes.
constexpr std::size_t kRunBytes = 256 * 1024;
constexpr std::size_t kLargeRunBytes = 1024 * 1024;
constexpr std::uint64_t kLargeFile = 32 * 1024 * 1024;
constexpr std::size_t kRunSlack = 32 * 1024;
constexpr std::uint64_t kWritebackBytes = 8 * 1024 * 1024;
// Room is set aside only for a file expected to reach this size: for smaller ones setting it aside and
// giving it back cost more than the writes gain (two cores, sources of 1, 2 and 4 MiB: 4.8 -> 4.4, 5.5 ->
// 5.0 and 7.4 -> 6.5 ms without; 8 to 32 MiB alike either way; 200 small files 10 % faster without).
constexpr std::uint64_t kReserveFrom = 8 * 1024 * 1024;

bool injected_failure() {
    int n = g_fail_after.load();
    while (n > 0) {
        if (g_fail_after.compare_exchange_weak(n, n - 1)) return n == 1;
    }
    return false;
}

Error os_error(Errc code, const std::string& what, int err) {
    return make_error(code, what + ": " + std::strerror(err));
}

std::string random_suffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 8; ++i) s += kChars[rng() % (sizeof(kChars) - 1)];
    return s;
}

}  // namespace

void inject_write_failure_after(int n) { g_fail_after.store(n < 0 ? 0 : n); }

Result<OutputFile> OutputFile::create(const std::filesystem::path& destination,
                                      const std::filesystem::path& source) {
    struct stat src {};
    struct stat dst {};
    if (::stat(destination.c_str(), &dst) == 0) {
        if (S_ISDIR(dst.st_mode)) return make_error(Errc::destination, "the destination is a folder");
        if (::stat(source.c_str(), &src) == 0 && src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)
            return make_error(Errc::destination, "the destination is the source file itself");
    }
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
        return make_error(Errc::destination, "the destination folder does not exist");

    OutputFile out;
    out.destination_ = destination;
    // Full size from the start: growing it by doublings would copy it and fault in twice the memory.
    out.window_ = kRunBytes;
    out.run_.reserve(out.window_);
    // An unnamed file in the destination's folder: a crash before commit() leaves nothing behind.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
        out.fd_ = fd;
        out.anonymous_ = true;
        out.temp_ = "/proc/self/fd/" + std::to_string(fd);
        return out;
    }
    // File systems without unnamed files get a hidden temporary name instead.
    const std::string base = "." + destination.filename().string() + ".part-";
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path candidate = folder / (base + random_suffix());
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            out.fd_ = fd;
            out.temp_ = std::move(candidate);
            return out;
        }
        if (errno != EEXIST) return os_error(Errc::destination, "cannot create the output file", errno);
    }
    return make_error(Errc::destination, "cannot create a temporary output file name");
}

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        destination_ = std::move(other.destination_);
        temp_ = std::move(other.temp_);
        fd_ = std::exchange(other.fd_, -1);
        run_ = std::move(other.run_);
        run_offset_ = other.run_offset_;
        filled_ = std::move(other.filled_);
        unflushed_ = other.unflushed_;
        end_ = other.end_;
        reserved_ = other.reserved_;
        window_ = other.window_;
        finished_ = other.finished_;
        anonymous_ = other.anonymous_;
        committed_ = std::exchange(other.committed_, true);  // the moved-from object owns nothing
        other.temp_.clear();
    }
    return *this;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // An unnamed file vanishes with its descriptor.
    if (!committed_ && !anonymous_ && !temp_.empty()) ::unlink(temp_.c_str());
    if (!committed_) temp_.clear();
}

void OutputFile::expect_size(std::uint64_t bytes) {
    if (fd_ < 0 || finished_ || bytes == 0) return;
    if (bytes >= kLargeFile && filled_.empty()) {
        window_ = kLargeRunBytes;
        run_.reserve(window_);
    }
    if (bytes < kReserveFrom) return;
    // Only where the disk has room to spare: until finish(), the room set aside is taken from other
    // writers of the disk too, and the output most often needs far less than its source.
    struct statvfs disk {};
    if (::fstatvfs(fd_, &disk) != 0 || std::uint64_t{disk.f_bavail} * disk.f_frsize < 2 * bytes) return;
    // Past the end of the file, so that its size stays what the writes make it. A failure (no room, or a
    // file system without it) may still have set some aside; finish() gives that back too.
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0 || (errno != EOPNOTSUPP && errno != ENOSYS))
        reserved_ = true;
}

Status OutputFile::write_at(std::uint64_t offset, Bytes data) {
    if (fd_ < 0 || finished_) return make_error(Errc::io, "the output file is closed");
    if (injected_failure()) return make_error(Errc::io, "cannot write the output file: injected failure");
    end_ = std::max<std::uint64_t>(end_, offset + data.size());
    const bool inside = !filled_.empty() && offset >= run_offset_ && offset + data.size() <= run_offset_ + window_;
    if (!inside) {
        if (auto st = flush_run(); !st) return st;
        if (data.size() > window_) return write_out(offset, data);
        // A page finished late (one begun before the pages written since) most often lands just below.
        run_offset_ = offset - std::min<std::uint64_t>(offset, kRunSlack);
        if (data.size() > window_ - (offset - run_offset_)) run_offset_ = offset;
    }
    if (run_.size() < window_) run_.resize(window_);
    const std::uint64_t begin = offset - run_offset_, end = begin + data.size();
    std::copy(data.begin(), data.end(), run_.begin() + static_cast<std::ptrdiff_t>(begin));
    // The filled ranges, sorted and merged where they meet or overlap.
    auto at = std::lower_bound(filled_.begin(), filled_.end(), std::pair{begin, end});
    at = filled_.insert(at, {begin, end});
    if (at != filled_.begin() && std::prev(at)->second >= at->first) at = std::prev(at);
    for (auto next = std::next(at); next != filled_.end() && next->first <= at->second; next = filled_.erase(next))
        at->second = std::max(at->second, next->second);
    return ok_status();
}

Status OutputFile::write_out(std::uint64_t offset, Bytes data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(Errc::io, "cannot write the output file", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    unflushed_ += data.size();
    // Let the disk start on what is written so far, so that the final fsync has little left to wait for.
    if (unflushed_ >= kWritebackBytes) {
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
        unflushed_ = 0;
    }
    return ok_status();
}

// Writes out each filled range of the window, one call per range.
Status OutputFile::flush_run() {
    for (const auto& [begin, end] : filled_)
        if (auto st = write_out(run_offset_ + begin, Bytes(run_).subspan(begin, end - begin)); !st) {
            filled_.clear();
            return st;
        }
    filled_.clear();
    return ok_status();
}

Status OutputFile::finish() {
    if (fd_ < 0 || finished_) return make_error(Errc::io, "the output file is closed");
    if (auto st = flush_run(); !st) return st;
    // Truncating to its own size gives back the room set aside past the end.
    if (reserved_ && ::ftruncate(fd_, static_cast<off_t>(end_)) != 0)
        return os_error(Errc::io, "cannot set the output file's size", errno);
    finished_ = true;
    return ok_status();
}

void OutputFile::start_writeback() {
    if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

Status OutputFile::sync() {
    if (!finished_ || fd_ < 0) return make_error(Errc::io, "the output file is not finished");
    if (::fsync(fd_) != 0) return os_error(Errc::io, "cannot flush the output file", errno);
    synced_ = true;
    return ok_status();
}

void sync_folder(const std::filesystem::path& folder) {
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
}

Status OutputFile::commit(bool flush_folder) {
    if (!finished_ || temp_.empty() || fd_ < 0) return make_error(Errc::io, "the output file is not finished");
    if (!synced_)
        if (auto st = sync(); !st) return st;
    if (injected_failure()) return make_error(Errc::io, "cannot rename the output file: injected failure");
    if (auto st = anonymous_ ? link_into_place() : rename_into_place(); !st) return st;
    if (::close(std::exchange(fd_, -1)) != 0) return os_error(Errc::io, "cannot close the output file", errno);
    committed_ = true;
    if (flush_folder) sync_folder(destination_.parent_path());  // best effort: the file is in place
    return ok_status();
}

Status OutputFile::rename_into_place() {
    if (::rename(temp_.c_str(), destination_.c_str()) != 0)
        return os_error(Errc::destination, "cannot put the output file in place", errno);
    return ok_status();
}

// An unnamed file gets its name by a link. A link never replaces a file, so a destination that exists is
// replaced by a rename from a hidden name linked just before: the only moment a crash could leave a stray file.
Status OutputFile::link_into_place() {
    if (::linkat(AT_FDCWD, temp_.c_str(), AT_FDCWD, destination_.c_str(), AT_SYMLINK_FOLLOW) == 0) return ok_status();
    if (errno != EEXIST) return os_error(Errc::destination, "cannot put the output file in place", errno);
    std::filesystem::path folder = destination_.parent_path();
    const std::string base = "." + destination_.filename().string() + ".part-";
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path named = folder / (base + random_suffix());
        if (::linkat(AT_FDCWD, temp_.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return os_error(Errc::destination, "cannot put the output file in place", errno);
        }
        if (::rename(named.c_str(), destination_.c_str()) != 0) {
            const int err = errno;
            ::unlink(named.c_str());
            return os_error(Errc::destination, "cannot put the output file in place", err);
        }
        return ok_status();
    }
    return make_error(Errc::destination, "cannot create a temporary output file name");
}

}  // namespace ordovane::engine::compact
