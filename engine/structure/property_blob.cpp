/*
 * Parses a property blob into blocks of named, typed values by walking its chunks in order. A
 * names chunk sets the list that later blocks index into, so it has to come before the blocks
 * whose entries use it. Every stated length is checked against the enclosing bytes before it is
 * used, and the first inconsistency fails the whole parse.
 */
#include "property_blob.h"

#include <string_view>

#include "engine/value_text.h"

namespace ordovane::engine {

namespace {

constexpr std::size_t kMagicSize = 4;
constexpr std::size_t kChunkHeader = 6;
constexpr std::uint16_t kNamesChunk = 0x80;
constexpr std::uint16_t kLastBlockChunk = 0x02;
constexpr std::size_t kBlockHeader = 6;
constexpr std::size_t kEntryHeader = 8;

Error bad_blob(const std::string& what) { return make_error(Errc::damaged, "a property list " + what); }

Result<std::vector<std::string>> parse_names(Bytes chunk) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < chunk.size()) {
        if (!fits(chunk, pos, 2)) return bad_blob("has a name cut short");
        const std::size_t len = le16(chunk, pos);
        if (!fits(chunk, pos + 2, len)) return bad_blob("has a name longer than its chunk");
        names.push_back(utf16le_to_utf8(chunk.subspan(pos + 2, len)));
        // The length excludes its own two bytes: a two-letter name states 4 and moves pos by 6.
        pos += 2 + len;
    }
    return names;
}

Result<PropertyBlock> parse_block(Bytes chunk, const std::vector<std::string>& names) {
    if (chunk.size() < kBlockHeader) return bad_blob("has a block shorter than its header");
    // The block length in the first 4 bytes is not consulted; the chunk's own size bounds the
    // block.
    const std::size_t name_len = le16(chunk, 4);
    if (!fits(chunk, kBlockHeader, name_len)) return bad_blob("has a block name longer than its block");
    PropertyBlock block;
    block.name = utf16le_to_utf8(chunk.subspan(kBlockHeader, name_len));
    std::size_t pos = kBlockHeader + name_len;
    while (pos < chunk.size()) {
        if (!fits(chunk, pos, kEntryHeader)) return bad_blob("has an entry cut short");
        const std::size_t entry_len = le16(chunk, pos);
        const std::size_t index = le16(chunk, pos + 4);
        const std::size_t value_len = le16(chunk, pos + 6);
        // The minimum of 8 keeps the subtraction from wrapping and makes pos advance on each pass.
        // An entry of 12 bytes, for example, can hold a value of up to 4; bytes left after a
        // shorter value are skipped.
        if (entry_len < kEntryHeader || !fits(chunk, pos, entry_len) || value_len > entry_len - kEntryHeader)
            return bad_blob("has an entry longer than its block");
        if (index >= names.size()) return bad_blob("has an entry that names no listed property");
        Bytes value = chunk.subspan(pos + kEntryHeader, value_len);
        // Name and value are copied, so the block depends on neither the blob nor the names list
        // afterwards.
        block.properties.push_back(Property{names[index], chunk[pos + 3], {value.begin(), value.end()}});
        pos += entry_len;
    }
    return block;
}

}  // namespace

const Property* PropertyBlock::find(std::string_view property) const {
    // The comparison is exact, and the first of several equal names wins. The pointer stays good
    // only while properties is not changed.
    for (const Property& p : properties)
        if (p.name == property) return &p;
    return nullptr;
}

Result<std::vector<PropertyBlock>> parse_property_blob(Bytes blob) {
    if (blob.size() < kMagicSize) return bad_blob("is shorter than its signature");
    const std::string_view magic(reinterpret_cast<const char*>(blob.data()), 3);
    if ((magic != "MR2" && magic != "KKD") || blob[3] != 0) return bad_blob("has an unknown signature");
    std::vector<std::string> names;
    std::vector<PropertyBlock> blocks;
    std::size_t pos = kMagicSize;
    while (pos < blob.size()) {
        if (!fits(blob, pos, kChunkHeader)) return bad_blob("has a chunk cut short");
        const std::size_t len = le32(blob, pos);
        const std::uint16_t type = le16(blob, pos + 4);
        // The length includes the 6-byte header, so a chunk stating 20 carries 14 bytes. A smaller
        // length than the header would wrap the subtraction below, and 0 would keep pos from
        // moving.
        if (len < kChunkHeader || !fits(blob, pos, len)) return bad_blob("has a chunk longer than itself");
        Bytes chunk = blob.subspan(pos + kChunkHeader, len - kChunkHeader);
        if (type == kNamesChunk) {
            auto n = parse_names(chunk);
            if (!n) return n.error();
            // A later names chunk replaces the list rather than extending it; blocks already
            // parsed keep their own copies.
            names = std::move(*n);
        } else if (type <= kLastBlockChunk) {
            auto b = parse_block(chunk, names);
            if (!b) return b.error();
            blocks.push_back(std::move(*b));
        }  // other chunk types carry nothing the engine reads
        pos += len;
    }
    return blocks;
}

}  // namespace ordovane::engine
