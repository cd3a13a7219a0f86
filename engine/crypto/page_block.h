#pragma once
// Every Office-encrypted page is keyed by a 4-byte "block": the header's key at 0x3E XOR the page number
// (little-endian). The key derivations' own checks use the plain block number 0 instead.

#include <array>
#include <cstdint>

namespace ordovane::engine::crypto {

using EncodingKey = std::array<std::uint8_t, 4>;
using BlockBytes = std::array<std::uint8_t, 4>;
using BlockBytes8 = std::array<std::uint8_t, 8>;  // the block keys of the Agile key wrapping

inline BlockBytes block_number(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 24)};
}

inline BlockBytes page_block(const EncodingKey& key, std::uint32_t page_no) {
    BlockBytes b = block_number(page_no);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] ^= key[i];
    return b;
}

}  // namespace ordovane::engine::crypto
