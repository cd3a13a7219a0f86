/*
 * Converts index pages between their stored bytes and lists of full entries. Decoding walks the
 * entry-end mask once, cuts the entry area at the marked ends and rebuilds each entry with the
 * first entry's prefix. Encoding works out the prefix and the total size first, then writes
 * entries and mask in one pass. Both take offsets and capacity from IndexPageLayout, and the
 * byte-level helpers let the encoder treat key, row pointer and child as one run of bytes without
 * joining them.
 */
#include "engine/structure/index_page.h"

#include <algorithm>
#include <bit>
#include <string>

namespace ordovane::engine {

namespace {

constexpr std::size_t kRowPointerSize = 4;
constexpr std::size_t kChildSize = 4;

// A leaf entry ends in 4 bytes, three of page and one of row; a node entry ends in 8, with the
// child page last.
std::size_t trailer_size(bool node) { return kRowPointerSize + (node ? kChildSize : 0); }

Error damaged(const std::string& what) { return make_error(Errc::damaged, "index page: " + what); }

}  // namespace

// The smaller limit wins: Jet3 gives min(2048 - 248, 226 * 8 - 1) = min(1800, 1807) = 1800.
// Decoder and encoder both check against this value, which keeps an entry's end inside the page
// and its bit inside the mask.
std::size_t IndexPageLayout::entry_capacity() const {
    // The bit after the last entry must still lie inside the mask.
    return std::min(page_size - first_entry_offset, mask_size * 8 - 1);
}

IndexPageLayout IndexPageLayout::jet3() {
    IndexPageLayout l;
    l.page_size = 2048;
    l.prev_offset = 8;
    l.next_offset = 12;
    l.tail_offset = 16;
    l.prefix_offset = 20;
    l.prefix_size = 1;
    l.node_flag_offset = 21;
    l.mask_offset = 22;
    l.mask_size = 226;
    l.first_entry_offset = 0xF8;
    return l;
}

// The page size changes the capacity but no offset: 4096 bytes leave 3616 for entries, while above
// 4103 the mask becomes the limit at 3623. The mask ends at 27 + 453 = 480, exactly where the
// entries begin.
IndexPageLayout IndexPageLayout::jet4(std::size_t page_size) {
    IndexPageLayout l;
    l.page_size = page_size;
    l.prev_offset = 12;
    l.next_offset = 16;
    l.tail_offset = 20;
    l.prefix_offset = 24;
    l.prefix_size = 2;
    l.node_flag_offset = 26;
    l.mask_offset = 27;
    l.mask_size = 453;
    l.first_entry_offset = 0x1E0;
    return l;
}

IndexPageLayout IndexPageLayout::for_format(bool jet3_layout, std::size_t page_size) {
    return jet3_layout ? jet3() : jet4(page_size);
}

// A key that is a leading part of another sorts before it. Zero means the same key and the same
// row, even when the child pages differ.
int compare_index_entries(const IndexEntry& a, const IndexEntry& b) {
    auto c = std::lexicographical_compare_three_way(a.key.begin(), a.key.end(), b.key.begin(), b.key.end());
    if (c < 0) return -1;
    if (c > 0) return 1;
    if (a.row < b.row) return -1;
    if (b.row < a.row) return 1;
    return 0;
}

std::size_t index_entry_size(const IndexEntry& entry, bool node) { return entry.key.size() + trailer_size(node); }

Result<IndexPage> decode_index_page(Bytes page, const IndexPageLayout& layout) {
    IndexPage p;
    if (auto st = decode_index_page_into(page, layout, p); !st) return st.error();
    return p;
}

// On success every field of p has been set, so nothing of a page decoded into it before survives.
// free_space and node_flag are taken as stored and not compared with the entries or the page type.
Status decode_index_page_into(Bytes page, const IndexPageLayout& layout, IndexPage& p) {
    if (page.size() != layout.page_size || layout.first_entry_offset > page.size())
        return damaged("page of " + std::to_string(page.size()) + " bytes, expected " +
                       std::to_string(layout.page_size));
    const std::uint8_t type = page[0];
    if (type != kIndexNodePage && type != kIndexLeafPage)
        return damaged("page type " + std::to_string(type) + " is not an index page");
    p.leaf = type == kIndexLeafPage;
    const bool node = !p.leaf;
    p.second_byte = page[1];
    p.free_space = le16(page, 2);
    p.owner = le32(page, 4);
    p.prev = le32(page, layout.prev_offset);
    p.next = le32(page, layout.next_offset);
    p.tail = le32(page, layout.tail_offset);
    p.prefix_length = layout.prefix_size == 1 ? page[layout.prefix_offset] : le16(page, layout.prefix_offset);
    p.node_flag = page[layout.node_flag_offset];

    const std::size_t capacity = layout.entry_capacity();
    const std::size_t base = layout.first_entry_offset;
    const std::size_t trailer = trailer_size(node);
    std::size_t start = 0;
    std::size_t count = 0;
    Bytes prefix;  // the first entry's leading bytes, which every later entry omits
    // Each set bit of the mask marks where an entry ends; most of the mask is empty.
    const Bytes mask = page.subspan(layout.mask_offset, layout.mask_size);
    for (std::size_t byte = 0; byte < mask.size(); ++byte) {
        // Clearing the lowest set bit after each step yields the ends in ascending order: mask
        // byte 1 holding 0x05 gives ends 8 and 10. An all-zero mask gives a page without entries.
        for (unsigned bits = mask[byte]; bits != 0; bits &= bits - 1) {
            const std::size_t end = byte * 8 + static_cast<std::size_t>(std::countr_zero(bits));
            // Must come before the subspan call below, whose range has to lie inside the page.
            if (end > capacity) return damaged("entry mask marks an entry end beyond the page");
            if (end <= start) return damaged("entry mask marks an empty entry");
            const Bytes stored = page.subspan(base + start, end - start);
            if (count == 0) {
                if (p.prefix_length > stored.size())
                    return damaged("shared prefix of " + std::to_string(p.prefix_length) +
                                   " bytes is longer than the first entry");
                // A view of the page, not of the entry's key, so it stays valid when p.entries
                // grows or a key is cut.
                prefix = stored.first(p.prefix_length);
            }
            const std::size_t shared = count == 0 ? 0 : prefix.size();
            const std::size_t full_size = shared + stored.size();
            // The shared bytes count towards the minimum, because the prefix may reach into the
            // row pointer: one stored byte after a prefix of 8 makes a leaf entry of 9 bytes,
            // whose key is 5 bytes long.
            if (full_size < trailer) return damaged("entry of " + std::to_string(full_size) + " bytes is too short");
            if (count == p.entries.size()) p.entries.emplace_back();
            IndexEntry& e = p.entries[count++];
            // The whole entry goes into the key buffer, whose capacity survives from earlier pages; the row
            // pointer and child are read off its end and cut away.
            e.key.resize(full_size);
            std::copy_n(prefix.begin(), shared, e.key.begin());
            std::copy(stored.begin(), stored.end(), e.key.begin() + static_cast<std::ptrdiff_t>(shared));
            const std::size_t key_size = full_size - trailer;
            e.row = read_rp_be(e.key, key_size);
            e.child = node ? be32(e.key, key_size + kRowPointerSize) : 0;
            e.key.resize(key_size);
            start = end;
        }
    }
    // Drops the entries left over when p held a longer page before.
    p.entries.resize(count);
    p.entry_bytes = start;
    return ok_status();
}

// Past the key, bytes 0 to 2 are the data page, 3 is the row and 4 to 7 are the child, with page
// numbers most significant byte first. i must be below the entry's stored size; nothing here
// checks it.
std::uint8_t index_entry_byte(const IndexEntry& entry, std::size_t i) {
    if (i < entry.key.size()) return entry.key[i];
    i -= entry.key.size();
    if (i < 3) return static_cast<std::uint8_t>(entry.row.page >> (8 * (2 - i)));
    if (i == 3) return entry.row.row;
    return static_cast<std::uint8_t>(entry.child >> (8 * (7 - i)));
}

// The keys are compared as runs; only the bytes past the shorter key one at a time.
std::size_t shared_entry_prefix(const IndexEntry& a, const IndexEntry& b, std::size_t limit) {
    // limit must not exceed the stored size of either entry, since the loop past the keys has no
    // end check of its own.
    const std::size_t keys = std::min({a.key.size(), b.key.size(), limit});
    const auto end = a.key.begin() + static_cast<std::ptrdiff_t>(keys);
    std::size_t n = static_cast<std::size_t>(std::mismatch(a.key.begin(), end, b.key.begin()).first - a.key.begin());
    // A difference inside the compared run settles the answer. Otherwise the limit or the end of
    // the shorter key was reached, and one entry's key bytes may now face the other's row pointer.
    if (n < keys) return n;
    while (n < limit && index_entry_byte(a, n) == index_entry_byte(b, n)) ++n;
    return n;
}

Result<std::vector<std::uint8_t>> encode_index_page(const IndexPage& page, const IndexPageLayout& layout,
                                                    IndexPrefix prefix_policy) {
    return encode_index_page(page, page.entries, layout, prefix_policy);
}

Result<std::vector<std::uint8_t>> encode_index_page(const IndexPage& page, std::span<const IndexEntry> entries,
                                                    const IndexPageLayout& layout, IndexPrefix prefix_policy) {
    const bool node = !page.leaf;
    std::size_t prefix = 0;
    if (prefix_policy == IndexPrefix::common && entries.size() > 1) {
        const IndexEntry& first = entries[0];
        prefix = index_entry_size(first, node);
        // Comparing each entry with the first is enough, as the prefix can only shrink. Two leaf
        // entries with the same 5-byte key and data page but different rows share 8 of their 9
        // bytes, so the second stores just its row byte.
        for (std::size_t i = 1; i < entries.size(); ++i) {
            // Every later entry must keep at least one byte so that its end gets its own mask bit.
            const std::size_t limit = std::min(prefix, index_entry_size(entries[i], node) - 1);
            prefix = shared_entry_prefix(entries[i], first, limit);
        }
        // A one-byte length field cannot state more than 255, so a longer common run is cut; the
        // shorter prefix is still shared by all entries.
        const std::size_t max_prefix = layout.prefix_size == 1 ? 0xFF : 0xFFFF;
        prefix = std::min(prefix, max_prefix);
    }

    std::size_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) total += index_entry_size(entries[i], node) - (i == 0 ? 0 : prefix);
    // Past this check the free-space subtraction cannot wrap and the entry loop stays inside its
    // area.
    if (total > layout.entry_capacity())
        return make_error(Errc::refused, "index page: " + std::to_string(total) + " bytes of entries exceed the " +
                                             std::to_string(layout.entry_capacity()) + " a page holds");

    std::vector<std::uint8_t> out(layout.page_size, 0);
    out[0] = page.leaf ? kIndexLeafPage : kIndexNodePage;
    out[1] = 0x01;
    put_le16(out, 2, static_cast<std::uint16_t>(layout.page_size - layout.first_entry_offset - total));
    put_le32(out, 4, page.owner);
    put_le32(out, layout.prev_offset, page.prev);
    put_le32(out, layout.next_offset, page.next);
    // A leaf gets 0 whatever page.tail holds, because walk_index rejects a leaf with a tail.
    put_le32(out, layout.tail_offset, node ? page.tail : 0);
    if (layout.prefix_size == 1)
        out[layout.prefix_offset] = static_cast<std::uint8_t>(prefix);
    else
        put_le16(out, layout.prefix_offset, static_cast<std::uint16_t>(prefix));
    out[layout.node_flag_offset] = node ? 0x01 : 0x00;

    std::size_t pos = 0;
    const MutableBytes area = MutableBytes(out).subspan(layout.first_entry_offset);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const IndexEntry& e = entries[i];
        std::size_t skip = i == 0 ? 0 : prefix;
        // The key's bytes after the prefix, then the trailer's (the prefix may reach into the trailer).
        if (skip < e.key.size()) {
            std::copy(e.key.begin() + static_cast<std::ptrdiff_t>(skip), e.key.end(), area.begin() + static_cast<std::ptrdiff_t>(pos));
            pos += e.key.size() - skip;
            skip = e.key.size();
        }
        // When the prefix covers the whole key, the copy above is passed over and skip already
        // points into the trailer.
        for (std::size_t k = skip; k < index_entry_size(e, node); ++k) area[pos++] = index_entry_byte(e, k);
        // pos is now the end of this entry: a first entry of 9 bytes sets bit 1 of mask byte 1.
        // The capacity check keeps pos / 8 below the mask size, so no bit lands in the entry area.
        out[layout.mask_offset + pos / 8] |= static_cast<std::uint8_t>(1u << (pos % 8));
    }
    return out;
}

}  // namespace ordovane::engine
