#pragma once
// A fast 64-bit hash of a byte stream, for comparing the contents of two files (not for security). It
// consumes eight bytes per step and carries a partial word between calls, so the value depends only on the
// bytes added, not on how they were split: a long value hashes the same whether it was stored in one row
// or across a chain.

#include <cstdint>

#include "engine/bytes.h"

namespace ordovane::engine {

class ContentHash {
public:
    void add(Bytes b) {
        std::size_t i = 0;
        while (fill_ != 0 && i < b.size()) take(b[i++]);
        for (; i + 8 <= b.size(); i += 8) mix(le64(b, i));
        while (i < b.size()) take(b[i++]);
        length_ += b.size();
    }
    void add(const void* data, std::size_t n) { add(Bytes(static_cast<const std::uint8_t*>(data), n)); }
    void add_u64(std::uint64_t v) {
        std::uint8_t buf[8];
        for (int i = 0; i < 8; ++i) buf[i] = static_cast<std::uint8_t>(v >> (8 * i));
        add(Bytes(buf, 8));
    }

    std::uint64_t value() const {
        std::uint64_t h = h_ ^ (pending_ * kMul1) ^ (length_ * kMul2);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return h;
    }

private:
    static constexpr std::uint64_t kMul1 = 0x9E3779B97F4A7C15ull;
    static constexpr std::uint64_t kMul2 = 0xC2B2AE3D27D4EB4Full;

    void mix(std::uint64_t w) {
        h_ ^= w * kMul1;
        h_ = ((h_ << 31) | (h_ >> 33)) * kMul2;
    }
    void take(std::uint8_t c) {
        pending_ |= std::uint64_t{c} << (8 * fill_);
        if (++fill_ == 8) {
            mix(pending_);
            pending_ = 0;
            fill_ = 0;
        }
    }

    std::uint64_t h_ = 0x243F6A8885A308D3ull;
    std::uint64_t pending_ = 0;
    std::uint64_t length_ = 0;
    unsigned fill_ = 0;
};

}  // namespace ordovane::engine
