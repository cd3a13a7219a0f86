#pragma once
// Index pages (0x03 node, 0x04 leaf): decoding into full entries and encoding them back.
//
// Page layout: type, 0x01, free space (u16), owner TDEF page, [Jet4: u32 0], previous, next and tail
// page (PG-LE), shared-prefix length (1 byte Jet3, 2 bytes Jet4), node flag byte, entry-end bitmask,
// entries. Bit k of the mask (LSB first) marks the end of an entry k bytes after the first entry's
// start. Every entry after the first omits the shared prefix, which is the first entry's leading bytes.
// An entry is key bytes, then the data row as RP-BE; node entries add the child page as PG-BE.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"

namespace ordovane::engine {

inline constexpr std::uint8_t kIndexNodePage = 0x03;
inline constexpr std::uint8_t kIndexLeafPage = 0x04;

// Offsets of an index page for one page layout (Jet3, or Jet4 and every ACE version).
struct IndexPageLayout {
    std::size_t page_size = 0;
    std::size_t prev_offset = 0;
    std::size_t next_offset = 0;
    std::size_t tail_offset = 0;
    std::size_t prefix_offset = 0;
    std::size_t prefix_size = 0;  // bytes of the shared-prefix length
    std::size_t node_flag_offset = 0;
    std::size_t mask_offset = 0;
    std::size_t mask_size = 0;
    std::size_t first_entry_offset = 0;

    // Bytes available to entries: limited by the page end and by the bits of the mask.
    std::size_t entry_capacity() const;

    static IndexPageLayout jet3();
    static IndexPageLayout jet4(std::size_t page_size = 4096);
    // Jet3 when jet3 is true, else Jet4/ACE with the given page size.
    static IndexPageLayout for_format(bool jet3, std::size_t page_size);
};

// One entry with its shared prefix put back.
struct IndexEntry {
    std::vector<std::uint8_t> key;  // the key bytes (everything before the row pointer)
    RowPointer row;                 // the data row this entry stands for
    std::uint32_t child = 0;        // node entries only: the child page
};

// Order of entries within an index: key bytes unsigned, then data page, then row. Node entries
// compare the same way (the child page is not part of the order).
int compare_index_entries(const IndexEntry& a, const IndexEntry& b);

struct IndexPage {
    bool leaf = true;
    std::uint8_t second_byte = 0x01;   // 0x01 on every page Access writes
    std::uint16_t free_space = 0;      // as stored
    std::uint32_t owner = 0;           // TDEF page of the owning table
    std::uint32_t prev = 0;
    std::uint32_t next = 0;
    std::uint32_t tail = 0;            // nodes: the last child, reachable only through this field
    std::uint16_t prefix_length = 0;
    std::uint8_t node_flag = 0;        // byte after the prefix length: 0x01 on nodes, 0x00 on leaves
    std::size_t entry_bytes = 0;       // bytes of entry data as stored (after prefix compression)
    std::vector<IndexEntry> entries;

    // Free space the page should carry: page size minus the end of the entry data.
    std::size_t expected_free_space(const IndexPageLayout& layout) const {
        return layout.page_size - layout.first_entry_offset - entry_bytes;
    }
};

// Decodes one index page. Errc::damaged when the page is not an index page or its mask, prefix or
// entries do not fit the page. Does not judge the order of entries (the check does).
Result<IndexPage> decode_index_page(Bytes page, const IndexPageLayout& layout);

// The same into `out`, reusing its entries and their key buffers: a walk over many pages decodes without
// allocating once the buffers have grown. On error `out` holds an unspecified part of the page.
Status decode_index_page_into(Bytes page, const IndexPageLayout& layout, IndexPage& out);

// How encode_index_page chooses the shared prefix.
enum class IndexPrefix {
    none,    // prefix length 0: always valid, what Access writes on most pages
    common,  // the longest prefix shared by every entry (as long as each later entry keeps a byte)
};

// Builds a page image from page.leaf, owner, prev, next, tail and entries (in page order; the other
// fields are computed): the node flag byte is 0x01 on node pages, free space and mask follow the
// entries. Errc::refused when the entries do not fit one page.
Result<std::vector<std::uint8_t>> encode_index_page(const IndexPage& page, const IndexPageLayout& layout,
                                                    IndexPrefix prefix = IndexPrefix::none);
// The same with the entries given apart (page.entries is ignored), so that a run of a longer list needs no copy.
Result<std::vector<std::uint8_t>> encode_index_page(const IndexPage& page, std::span<const IndexEntry> entries,
                                                    const IndexPageLayout& layout, IndexPrefix prefix = IndexPrefix::none);

// Byte i of an entry as stored before prefix compression (key, RP-BE, [child PG-BE]), without building it.
std::uint8_t index_entry_byte(const IndexEntry& entry, std::size_t i);

// How many leading bytes, at most `limit`, two entries share as stored (key, RP-BE, [child PG-BE]).
std::size_t shared_entry_prefix(const IndexEntry& a, const IndexEntry& b, std::size_t limit);

// Bytes one entry takes on a page without prefix compression.
std::size_t index_entry_size(const IndexEntry& entry, bool node);

}  // namespace ordovane::engine
