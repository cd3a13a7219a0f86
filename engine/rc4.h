#pragma once
// RC4, used by Jet's page "encoding", by the header mask and by Office's RC4 CryptoAPI encryption.
// Small enough to keep here rather than loading OpenSSL's legacy provider.

#include <array>
#include <cstdint>

#include "engine/bytes.h"

namespace ordovane::engine {

class Rc4 {
public:
    // REQUIRES: key is 1..256 bytes.
    explicit Rc4(Bytes key);
    // XORs the keystream into data (encrypts and decrypts alike), continuing the stream.
    void apply(MutableBytes data);

private:
    std::array<std::uint8_t, 256> s_{};
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
};

// One-shot: a fresh stream keyed by key, applied to data.
void rc4_apply(Bytes key, MutableBytes data);

}  // namespace ordovane::engine
