#pragma once
// A fast 64-bit hash of a byte stream, for comparing the contents of two files (not for security). It
// consumes sixteen bytes per step, folding the 128-bit product of its two halves (each mixed with the
// state) into the state. Consecutive blocks go to four states in turn, so that the multiplications of a
// long stream do not wait for one another; the states are combined in order at the end. A partial block is
// carried between calls, so the value depends only on the bytes added, not on how they were split: a long
// value hashes the same whether it was stored in one row or across a chain.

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
            mix(Bytes(pending_, kBlock), 0);
            fill_ = 0;
        }
        // Whole blocks: one at a time up to the first lane, then four at a time with the states in registers.
        for (; blocks_ % kLanes != 0 && i + kBlock <= b.size(); i += kBlock) mix(b, i);
        if (i + kLanes * kBlock <= b.size()) {
            std::uint64_t h0 = h_[0], h1 = h_[1], h2 = h_[2], h3 = h_[3];
            for (; i + kLanes * kBlock <= b.size(); i += kLanes * kBlock) {
                h0 = step(h0, b, i);
                h1 = step(h1, b, i + kBlock);
                h2 = step(h2, b, i + 2 * kBlock);
                h3 = step(h3, b, i + 3 * kBlock);
                blocks_ += kLanes;
            }
            h_[0] = h0, h_[1] = h1, h_[2] = h2, h_[3] = h3;
        }
        for (; i + kBlock <= b.size(); i += kBlock) mix(b, i);
        fill_ = b.size() - i;
        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(i), fill_, pending_);
    }
    void add(const void* data, std::size_t n) { add(Bytes(static_cast<const std::uint8_t*>(data), n)); }
    void add_u64(std::uint64_t v) {
        std::uint8_t buf[8];
        put_le64(buf, 0, v);
        add(Bytes(buf, 8));
    }

    std::uint64_t value() const {
        // The states in order; those no block reached yet hold only their seeds and are left out.
        std::uint64_t h = h_[0];
        for (std::size_t j = 1; j < kLanes && j < blocks_; ++j) h = fold(h ^ kMul1, h_[j] ^ kMul2) ^ h_[j];
        // The partial block, zero-filled; the length tells trailing zeros from none.
        std::uint8_t last[kBlock] = {};
        std::copy_n(pending_, fill_, last);
        h = step(h, Bytes(last, kBlock), 0);
        return finish(h, length_);
    }

    // A number and a short byte string hashed in one go, without a stream's state: for sums over many small
    // items (an index key with the row it names). Not the value a stream of the same bytes gives.
    static std::uint64_t of(std::uint64_t n, Bytes b) {
        std::uint64_t h = n ^ kSeed;
        std::size_t i = 0;
        for (; i + kBlock <= b.size(); i += kBlock) h = step(h, b, i);
        std::uint8_t last[kBlock] = {};
        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(i), b.size() - i, last);
        return finish(step(h, Bytes(last, kBlock), 0), b.size());
    }

private:
    static constexpr std::size_t kBlock = 16;
    static constexpr std::size_t kLanes = 4;
    static constexpr std::uint64_t kMul1 = 0x9E3779B97F4A7C15ull;
    static constexpr std::uint64_t kMul2 = 0xC2B2AE3D27D4EB4Full;
    static constexpr std::uint64_t kMul3 = 0x165667B19E3779F9ull;
    static constexpr std::uint64_t kSeed = 0x243F6A8885A308D3ull;  // the first state's; `of` starts from it too

    // The length folded in, then every bit of the state spread over all of the result.
    static std::uint64_t finish(std::uint64_t h, std::uint64_t length) {
        h = fold(h ^ kMul3, length ^ kMul1);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return h;
    }
    // The two halves of the 128-bit product, combined.
    static std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
        __extension__ using Wide = unsigned __int128;  // GCC and Clang on 64-bit targets
        const Wide p = static_cast<Wide>(a) * b;
        return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
    }
    // One block into one state: the state goes into the product (order matters) and is kept beside it (a
    // product of zero, from a block that cancels a multiplier, loses that block but not what came before).
    static std::uint64_t step(std::uint64_t h, Bytes b, std::size_t at) {
        return fold(le64(b, at) ^ h ^ kMul1, le64(b, at + 8) ^ kMul2) ^ h;
    }
    void mix(Bytes b, std::size_t at) {
        std::uint64_t& h = h_[blocks_ % kLanes];
        h = step(h, b, at);
        ++blocks_;
    }

    std::uint64_t h_[kLanes] = {kSeed, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                                0x082EFA98EC4E6C89ull};
    std::uint64_t length_ = 0;
    std::uint8_t pending_[kBlock] = {};
    std::size_t fill_ = 0;
    std::uint64_t blocks_ = 0;  // whole blocks mixed so far
};

}  // namespace ordovane::engine
