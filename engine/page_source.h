#pragma once
// Read-only access to a database file one page at a time. Page 0 comes back as stored; every other page is
// decoded by the file's PageCodec when it has one (Jet RC4 is built in; Office decryption plugs in here).

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/structure/header.h"

namespace ordovane::engine {

// Turns stored pages into plain ones and back. Page numbers key the transformation; page 0 never passes
// through a codec.
class PageCodec {
public:
    virtual ~PageCodec() = default;
    virtual Status decode(std::uint32_t page_no, MutableBytes page) const = 0;
    virtual Status encode(std::uint32_t page_no, MutableBytes page) const = 0;
};

// Jet3/Jet4 "encoding": RC4 over the whole page, keyed by the header's key XOR the page number (LE).
class JetRc4Codec final : public PageCodec {
public:
    explicit JetRc4Codec(std::array<std::uint8_t, 4> key) : key_(key) {}
    Status decode(std::uint32_t page_no, MutableBytes page) const override;
    Status encode(std::uint32_t page_no, MutableBytes page) const override;

private:
    std::array<std::uint8_t, 4> key_;
};

// A page held in its source's cache and read without a copy: its bytes stay as they are for as long as the
// view lives, whatever is read meanwhile (the cache never writes into a block a view holds: it fills a
// fresh one instead), even after the source is gone. Meant to be held briefly: a block held while others
// are read makes the cache take fresh memory.
class PageView {
public:
    PageView() = default;
    Bytes bytes() const { return bytes_; }
    void reset() {
        block_.reset();
        bytes_ = {};
    }

private:
    friend class PageSource;
    PageView(std::shared_ptr<const std::uint8_t[]> block, Bytes bytes) : block_(std::move(block)), bytes_(bytes) {}
    std::shared_ptr<const std::uint8_t[]> block_;
    Bytes bytes_;
};

class PageSource {
public:
    PageSource(const PageSource&) = delete;
    PageSource& operator=(const PageSource&) = delete;
    ~PageSource();

    // Opens a regular file read-only and reads its header. Office-encrypted files open (so they can be
    // named) but their pages cannot be read until set_codec() is called.
    // A file that ends inside a page is refused, or (for a repair) read as its whole pages.
    enum class PartialPage : std::uint8_t { refuse, ignore };
    static Result<std::unique_ptr<PageSource>> open(const std::filesystem::path& path,
                                                    PartialPage partial = PartialPage::refuse);
    // Another handle on the same file with this one's codec: for a thread that reads beside this source.
    Result<std::unique_ptr<PageSource>> reopen() const;

    const Header& header() const { return header_; }
    const Format& format() const { return header_.format; }
    std::uint32_t page_size() const { return header_.format.page_size(); }
    std::uint32_t page_count() const { return page_count_; }
    std::uint64_t file_size() const { return file_size_; }
    const std::filesystem::path& path() const { return path_; }

    // Page 0 exactly as stored, and a copy with the header mask removed.
    Bytes raw_header_page() const { return raw_page0_; }
    Bytes unmasked_header_page() const { return unmasked_page0_; }

    // REQUIRES: out.size() == page_size(). Page 0 is returned as stored. Decoded pages are kept in a small
    // cache filled a block of neighbours at a time: readers visit the same pages many times and mostly in
    // file order, and a read system call costs more than decoding a page.
    Status read(std::uint32_t page_no, MutableBytes out) const;
    // The same page through the cache without copying it out (see PageView).
    Result<PageView> view(std::uint32_t page_no) const;
    // The page as stored, without decoding (never cached).
    Status read_raw(std::uint32_t page_no, MutableBytes out) const;

    // Installs the codec for pages > 0 (replaces the built-in Jet RC4 one if any).
    void set_codec(std::shared_ptr<const PageCodec> codec);
    const std::shared_ptr<const PageCodec>& codec() const { return codec_; }
    // True when pages need a codec this source does not have (Office encryption not yet unlocked).
    bool locked() const { return is_office(header_.encryption) && !codec_; }
    // Errc::unsupported, naming the encryption, when locked(): for a reader refusing the file before it starts.
    Status readable() const;

private:
    PageSource() = default;

    int fd_ = -1;
    std::filesystem::path path_;
    std::uint64_t file_size_ = 0;
    std::uint32_t page_count_ = 0;
    Header header_;
    std::vector<std::uint8_t> raw_page0_;
    std::vector<std::uint8_t> unmasked_page0_;
    std::shared_ptr<const PageCodec> codec_;

    // Direct-mapped: page p lives in slot p % cache_slots_ when cache_tags_ holds p + 1 there. The slots come
    // in blocks of kBlockPages consecutive ones, each allocated when first filled and no larger than the
    // file needs, so a short visit touches little memory. A forward read fills the rest of p's aligned block
    // of pages, which lands in one block of slots. Two blocks are enough for the readers' patterns in a
    // large file (a table's rows and the long values they point at); more cost a page fault per page of fresh
    // memory on first use, more than the re-reads they save (measured with bench/compact and bench/scale).
    // A file of up to kWholeFilePages has a slot for every page, each block read whole when first asked
    // for: its readers visit the catalog, definitions, maps and rows scattered over it again and again, and
    // with two blocks a compaction read such a file three times over, mostly a page at a time.
    static constexpr std::uint32_t kCacheSlots = 32;
    static constexpr std::uint32_t kBlockPages = 16;
    static constexpr std::uint32_t kWholeFilePages = 256;
    static_assert(kCacheSlots % kBlockPages == 0 && kWholeFilePages % kBlockPages == 0);
    // The page lies within the file (check_request: and the buffer has the page size).
    Status check_page(std::uint32_t page_no) const;
    Status check_request(std::uint32_t page_no, MutableBytes out) const;
    Status fill_block(std::uint32_t page_no) const;
    Result<std::uint32_t> cached_slot(std::uint32_t page_no) const;
    std::uint8_t* slot_data(std::uint32_t slot) const;
    mutable std::mutex cache_mutex_;
    std::uint32_t cache_slots_ = kCacheSlots;  // a multiple of kBlockPages
    bool whole_file_ = false;                  // a slot for every page (kWholeFilePages)
    // Left uninitialised: a slot is only read after it was filled. Shared with the views that hold a page.
    mutable std::vector<std::shared_ptr<std::uint8_t[]>> cache_blocks_;
    mutable std::vector<std::uint32_t> cache_tags_;
    mutable std::uint32_t last_miss_ = 0;
    mutable std::uint32_t fill_end_ = 0;
};

}  // namespace ordovane::engine
