#pragma once
// Explicit little- and big-endian access to byte spans. Callers check bounds first (see fits()).

#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <span>

namespace ordovane::engine {

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

inline bool fits(Bytes b, std::size_t offset, std::size_t size) {
    return offset <= b.size() && size <= b.size() - offset;
}

inline std::uint8_t u8(Bytes b, std::size_t o) { return b[o]; }
// The fixed-width little-endian reads copy the bytes into the integer (one load, where reading byte by
// byte and shifting is not always merged by the compiler) and swap them only on a big-endian host.
template <typename T>
inline T load_le(Bytes b, std::size_t o) {
    T v;
    std::memcpy(&v, b.subspan(o, sizeof(T)).data(), sizeof(T));
    if constexpr (std::endian::native == std::endian::big) {
        if constexpr (sizeof(T) == 2) v = __builtin_bswap16(v);
        if constexpr (sizeof(T) == 4) v = __builtin_bswap32(v);
        if constexpr (sizeof(T) == 8) v = __builtin_bswap64(v);
    }
    return v;
}
inline std::uint16_t le16(Bytes b, std::size_t o) { return load_le<std::uint16_t>(b, o); }
inline std::uint32_t le24(Bytes b, std::size_t o) {
    return std::uint32_t{b[o]} | (std::uint32_t{b[o + 1]} << 8) | (std::uint32_t{b[o + 2]} << 16);
}
inline std::uint32_t le32(Bytes b, std::size_t o) { return load_le<std::uint32_t>(b, o); }
inline std::uint64_t le64(Bytes b, std::size_t o) { return load_le<std::uint64_t>(b, o); }
inline std::uint32_t be24(Bytes b, std::size_t o) {
    return (std::uint32_t{b[o]} << 16) | (std::uint32_t{b[o + 1]} << 8) | std::uint32_t{b[o + 2]};
}
inline std::uint32_t be32(Bytes b, std::size_t o) {
    return (std::uint32_t{b[o]} << 24) | (std::uint32_t{b[o + 1]} << 16) | (std::uint32_t{b[o + 2]} << 8) |
           std::uint32_t{b[o + 3]};
}

inline void put_le16(MutableBytes b, std::size_t o, std::uint16_t v) {
    b[o] = static_cast<std::uint8_t>(v);
    b[o + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_le32(MutableBytes b, std::size_t o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_le64(MutableBytes b, std::size_t o, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[o + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_be24(MutableBytes b, std::size_t o, std::uint32_t v) {
    b[o] = static_cast<std::uint8_t>(v >> 16);
    b[o + 1] = static_cast<std::uint8_t>(v >> 8);
    b[o + 2] = static_cast<std::uint8_t>(v);
}
inline void put_be32(MutableBytes b, std::size_t o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

// A row pointer: page and row slot. Stored as RP-LE ((page << 8) | row) in table definitions,
// overflow rows and long-value pointers, and as RP-BE (3-byte big-endian page, then row) in index entries.
struct RowPointer {
    std::uint32_t page = 0;
    std::uint8_t row = 0;
    friend bool operator==(const RowPointer&, const RowPointer&) = default;
    friend auto operator<=>(const RowPointer&, const RowPointer&) = default;
};

inline RowPointer read_rp_le(Bytes b, std::size_t o) {
    std::uint32_t v = le32(b, o);
    return RowPointer{v >> 8, static_cast<std::uint8_t>(v & 0xFF)};
}
inline void write_rp_le(MutableBytes b, std::size_t o, RowPointer rp) {
    put_le32(b, o, (rp.page << 8) | rp.row);
}
inline RowPointer read_rp_be(Bytes b, std::size_t o) {
    return RowPointer{be24(b, o), b[o + 3]};
}
inline void write_rp_be(MutableBytes b, std::size_t o, RowPointer rp) {
    put_be24(b, o, rp.page);
    b[o + 3] = rp.row;
}

}  // namespace ordovane::engine
