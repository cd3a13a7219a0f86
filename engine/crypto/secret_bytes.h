#pragma once
// Bytes derived from a password (hashes, keys, verifiers). They are wiped when they go away so that key
// material does not linger in freed memory.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <string.h>  // explicit_bzero

namespace ordovane::engine::crypto {

// Clears memory in a way the compiler may not drop as a dead store.
inline void wipe_bytes(void* data, std::size_t size) { ::explicit_bzero(data, size); }

// Whether two buffers of `size` bytes are equal, in a time that does not depend on where they differ (a
// verifier compared this way tells nothing about how much of a guess was right).
inline bool equal_in_constant_time(const void* a, const void* b, std::size_t size) {
    const auto* x = static_cast<const volatile std::uint8_t*>(a);
    const auto* y = static_cast<const volatile std::uint8_t*>(b);
    std::uint8_t differ = 0;
    for (std::size_t i = 0; i < size; ++i) differ = static_cast<std::uint8_t>(differ | (x[i] ^ y[i]));
    return differ == 0;
}

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size, 0) {}
    explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    SecretBytes(const SecretBytes&) = default;
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    SecretBytes& operator=(const SecretBytes& other) {
        if (this != &other) {
            wipe();
            bytes_ = other.bytes_;
        }
        return *this;
    }
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
            other.bytes_.clear();
        }
        return *this;
    }
    ~SecretBytes() { wipe(); }

    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
    std::span<std::uint8_t> span() { return bytes_; }
    std::span<const std::uint8_t> span() const { return bytes_; }
    operator std::span<const std::uint8_t>() const { return bytes_; }

    // Cuts to `size` bytes, or pads with `pad` up to it.
    void resize(std::size_t size, std::uint8_t pad = 0) {
        if (size < bytes_.size()) wipe_bytes(bytes_.data() + size, bytes_.size() - size);
        if (size > bytes_.capacity()) {
            // Grow into a fresh buffer so the old one can be wiped rather than left to the allocator.
            std::vector<std::uint8_t> grown;
            grown.reserve(size);
            grown.assign(bytes_.begin(), bytes_.end());
            wipe();
            bytes_ = std::move(grown);
        }
        bytes_.resize(size, pad);
    }

    void wipe() {
        if (!bytes_.empty()) wipe_bytes(bytes_.data(), bytes_.size());
        bytes_.clear();
    }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace ordovane::engine::crypto
