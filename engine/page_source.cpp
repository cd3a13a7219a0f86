#include "page_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/rc4.h"

namespace ordovane::engine {

namespace {

// Pages are addressed with 3 bytes in row pointers.
constexpr std::uint64_t kMaxPages = std::uint64_t{1} << 24;

Status read_exact(int fd, std::uint64_t offset, MutableBytes out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(Errc::io, std::string("cannot read the file: ") + std::strerror(errno));
        }
        if (n == 0) return make_error(Errc::damaged, "the file ended while reading a page");
        done += static_cast<std::size_t>(n);
    }
    return ok_status();
}

void apply_jet_rc4(const std::array<std::uint8_t, 4>& key, std::uint32_t page_no, MutableBytes page) {
    std::array<std::uint8_t, 4> k{};
    for (std::size_t i = 0; i < 4; ++i) k[i] = key[i] ^ static_cast<std::uint8_t>(page_no >> (8 * i));
    rc4_apply(k, page);
}

}  // namespace

Status JetRc4Codec::decode(std::uint32_t page_no, MutableBytes page) const {
    if (page_no != 0) apply_jet_rc4(key_, page_no, page);
    return ok_status();
}

Status JetRc4Codec::encode(std::uint32_t page_no, MutableBytes page) const {
    if (page_no != 0) apply_jet_rc4(key_, page_no, page);
    return ok_status();
}

PageSource::~PageSource() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<PageSource>> PageSource::open(const std::filesystem::path& path, PartialPage partial) {
    // Non-blocking so that a FIFO cannot stall the open; only regular files are accepted afterwards.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        int e = errno;
        if (e == ENOENT || e == ENOTDIR) return make_error(Errc::not_found, "the file does not exist");
        return make_error(Errc::io, std::string("cannot open the file: ") + std::strerror(e));
    }
    std::unique_ptr<PageSource> src(new PageSource());
    src->fd_ = fd;
    src->path_ = path;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return make_error(Errc::io, std::string("cannot examine the file: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return make_error(Errc::not_access, "not a regular file");
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    src->file_size_ = static_cast<std::uint64_t>(st.st_size);

    std::array<std::uint8_t, 0x20> start{};
    if (src->file_size_ < start.size()) return make_error(Errc::not_access, "the file is too short to be an Access database");
    if (auto s = read_exact(fd, 0, start); !s) return s.error();
    auto fmt = detect_format(start);
    if (!fmt) return fmt.error();
    const std::uint32_t ps = fmt->page_size();
    if (src->file_size_ < 2ull * ps) return make_error(Errc::damaged, "the file is shorter than two pages");
    if (src->file_size_ % ps != 0 && partial == PartialPage::refuse)
        return make_error(Errc::damaged, "the file ends inside a page (size " + std::to_string(src->file_size_) +
                                             " is not a multiple of " + std::to_string(ps) + ")");
    if (src->file_size_ / ps > kMaxPages) return make_error(Errc::unsupported, "the file has more pages than Access can address");
    src->page_count_ = static_cast<std::uint32_t>(src->file_size_ / ps);
    src->whole_file_ = src->page_count_ <= kWholeFilePages;
    if (src->whole_file_)
        src->cache_slots_ = std::max(kCacheSlots, (src->page_count_ + kBlockPages - 1) / kBlockPages * kBlockPages);
    src->cache_blocks_.resize(src->cache_slots_ / kBlockPages);
    src->cache_tags_.assign(src->cache_slots_, 0);

    src->raw_page0_.resize(ps);
    if (auto s = read_exact(fd, 0, src->raw_page0_); !s) return s.error();
    auto header = parse_header(src->raw_page0_);
    if (!header) return header.error();
    src->header_ = std::move(header.value());
    src->unmasked_page0_ = src->raw_page0_;
    apply_header_mask(*src->header_.format.layout, src->unmasked_page0_);
    if (src->header_.encryption == EncryptionKind::jet_rc4)
        src->codec_ = std::make_shared<JetRc4Codec>(src->header_.encoding_key);
    return src;
}

Result<std::unique_ptr<PageSource>> PageSource::reopen() const {
    auto other = open(path_);
    if (!other) return other.error();
    if (codec_) (*other)->set_codec(codec_);
    return other;
}

Status PageSource::check_page(std::uint32_t page_no) const {
    if (page_no >= page_count_)
        return make_error(Errc::damaged, "page " + std::to_string(page_no) + " is beyond the end of the file (" +
                                             std::to_string(page_count_) + " pages)");
    return ok_status();
}

Status PageSource::check_request(std::uint32_t page_no, MutableBytes out) const {
    if (out.size() != page_size()) return make_error(Errc::io, "page buffer of the wrong size");
    return check_page(page_no);
}

Status PageSource::read_raw(std::uint32_t page_no, MutableBytes out) const {
    if (auto s = check_request(page_no, out); !s) return s;
    return read_exact(fd_, std::uint64_t{page_no} * page_size(), out);
}

void PageSource::set_codec(std::shared_ptr<const PageCodec> codec) {
    std::lock_guard lock(cache_mutex_);
    codec_ = std::move(codec);
    std::fill(cache_tags_.begin(), cache_tags_.end(), 0);
}

std::uint8_t* PageSource::slot_data(std::uint32_t slot) const {
    return cache_blocks_[slot / kBlockPages].get() + std::size_t{slot % kBlockPages} * page_size();
}

// Reads page_no into its slot. When the reader moves forward through the file (this miss follows the
// last one), the rest of the aligned block comes with it in the same call; random visits read one page,
// so that they do not drag in neighbours nobody asked for, except in a file cached whole, where the whole
// block comes and stays. A neighbour that fails to decode is left out; only the asked page's failure is
// reported.
Status PageSource::fill_block(std::uint32_t page_no) const {
    const std::uint32_t ps = page_size();
    auto& block = cache_blocks_[(page_no % cache_slots_) / kBlockPages];
    if (!block || block.use_count() > 1) {
        // A block a view holds is left to the view, and its pages to be read again when asked for. (A view
        // is only made under the cache's lock, so a count of one cannot grow meanwhile.)
        const std::uint32_t first = page_no % cache_slots_ / kBlockPages * kBlockPages;
        for (std::uint32_t i = 0; i < kBlockPages; ++i) cache_tags_[first + i] = 0;
        // A file shorter than the cache's span never reaches the slots past its last page.
        const std::uint32_t pages = page_count_ < cache_slots_ ? std::min(kBlockPages, page_count_ - first) : kBlockPages;
        block = std::make_shared_for_overwrite<std::uint8_t[]>(std::size_t{pages} * ps);
    }
    // A small file's block is read whole: every page keeps its slot, so nothing read is read again.
    const bool forward = whole_file_ || page_no == last_miss_ + 1 || page_no == fill_end_;
    // The block's pages fall in consecutive slots (cache_slots_ is a multiple of kBlockPages), so they are
    // read straight into the cache; a whole block's read starts at its first page.
    const std::uint32_t start = whole_file_ ? page_no / kBlockPages * kBlockPages : page_no;
    const std::uint32_t count = forward ? std::min(kBlockPages - start % kBlockPages, page_count_ - start) : 1;
    const std::uint32_t first_slot = start % cache_slots_;
    last_miss_ = page_no;
    fill_end_ = start + count;
    for (std::uint32_t i = 0; i < count; ++i) cache_tags_[first_slot + i] = 0;
    MutableBytes run(slot_data(first_slot), std::size_t{count} * ps);
    if (auto s = read_exact(fd_, std::uint64_t{start} * ps, run); !s) return s;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t p = start + i;
        Status decoded = (p != 0 && codec_) ? codec_->decode(p, run.subspan(std::size_t{i} * ps, ps)) : ok_status();
        if (!decoded) {
            if (p == page_no) return decoded;
            continue;
        }
        cache_tags_[first_slot + i] = p + 1;
    }
    return ok_status();
}

// The page's slot in the cache, filled first unless it holds the page. REQUIRES: the cache's lock.
Result<std::uint32_t> PageSource::cached_slot(std::uint32_t page_no) const {
    if (page_no != 0 && locked())
        return make_error(Errc::unsupported,
                          std::string("the file uses ") + encryption_name(header_.encryption) + " encryption, which cannot be read yet");
    const std::uint32_t slot = page_no % cache_slots_;
    if (cache_tags_[slot] != page_no + 1) {
        if (auto s = fill_block(page_no); !s) return s.error();
    }
    return slot;
}

Status PageSource::readable() const {
    if (!locked()) return ok_status();
    return make_error(Errc::unsupported, std::string("the file is encrypted (") + encryption_name(header_.encryption) +
                                             ") and cannot be read without its decryption");
}

Result<PageView> PageSource::view(std::uint32_t page_no) const {
    if (auto s = check_page(page_no); !s) return s.error();
    std::lock_guard lock(cache_mutex_);
    auto slot = cached_slot(page_no);
    if (!slot) return slot.error();
    return PageView(cache_blocks_[*slot / kBlockPages], Bytes(slot_data(*slot), page_size()));
}

Status PageSource::read(std::uint32_t page_no, MutableBytes out) const {
    if (auto s = check_request(page_no, out); !s) return s;
    std::lock_guard lock(cache_mutex_);
    auto slot = cached_slot(page_no);
    if (!slot) return slot.error();
    std::memcpy(out.data(), slot_data(*slot), page_size());
    return ok_status();
}

}  // namespace ordovane::engine
