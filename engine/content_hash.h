#pragma once
// A fast 64-bit hash of a byte stream, for comparing the contents of two files (not for security). It
// consumes sixteen bytes per step, folding the 128-bit product of its two halves (each mixed with the
// state) into the state, and carries a partial block between calls, so the value depends only on the bytes
// added, not on how they were split: a long value hashes the same whether it was stored in one row or
// across a chain.

#include <algorithm>
#include <cstdint>

#include "engine/bytes.h"

namespace ordovane::engine {

class ContentHash {
public:
    void add(Bytes b) {
        length_ += b.size();
        std::size_t i = 0;
        if (fill_ != 0) {
            i = std::min(kBlock - fill_, b.size());
            std::copy_n(b.begin(), i, pending_ + fill_);
            fill_ += i;
            if (fill_ < kBlock) return;
            mix(le64(Bytes(pending_, kBlock), 0), le64(Bytes(pending_, kBlock), 8));
            fill_ = 0;
        }
        for (; i + kBlock <= b.size(); i += kBlock) mix(le64(b, i), le64(b, i + 8));
        fill_ = b.size() - i;
        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(i), fill_, pending_);
    }
    void add(const void* data, std::size_t n) { add(Bytes(static_cast<const std::uint8_t*>(data), n)); }
    void add_u64(std::uint64_t v) {
        std::uint8_t buf[8];
        for (int i = 0; i < 8; ++i) buf[i] = static_cast<std::uint8_t>(v >> (8 * i));
        add(Bytes(buf, 8));
    }

    std::uint64_t value() const {
        // The partial block, zero-filled; the length tells trailing zeros from none.
        std::uint8_t last[kBlock] = {};
        std::copy_n(pending_, fill_, last);
        std::uint64_t h = fold(le64(Bytes(last, kBlock), 0) ^ h_ ^ kMul1, le64(Bytes(last, kBlock), 8) ^ kMul2) ^ h_;
        h = fold(h ^ kMul3, length_ ^ kMul1);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return h;
    }

private:
    static constexpr std::size_t kBlock = 16;
    static constexpr std::uint64_t kMul1 = 0x9E3779B97F4A7C15ull;
    static constexpr std::uint64_t kMul2 = 0xC2B2AE3D27D4EB4Full;
    static constexpr std::uint64_t kMul3 = 0x165667B19E3779F9ull;

    // The two halves of the 128-bit product, combined.
    static std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
        __extension__ using Wide = unsigned __int128;  // GCC and Clang on 64-bit targets
        const Wide p = static_cast<Wide>(a) * b;
        return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
    }
    // The state goes into the product (order matters) and is kept beside it (a product of zero, from a
    // block that cancels a multiplier, loses that block but not what came before).
    void mix(std::uint64_t a, std::uint64_t b) { h_ = fold(a ^ h_ ^ kMul1, b ^ kMul2) ^ h_; }

    std::uint64_t h_ = 0x243F6A8885A308D3ull;
    std::uint64_t length_ = 0;
    std::uint8_t pending_[kBlock] = {};
    std::size_t fill_ = 0;
};

}  // namespace ordovane::engine
