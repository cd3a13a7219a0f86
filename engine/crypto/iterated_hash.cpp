#include "engine/crypto/iterated_hash.h"

#include "engine/crypto/page_block.h"

namespace ordovane::engine::crypto {

Result<SecretBytes> iterated_password_hash(HashAlgorithm algorithm, Bytes salt, Bytes password_utf16le,
                                           std::uint32_t iterations) {
    Digest digest(algorithm);
    auto h = digest.of({salt, password_utf16le});
    if (!h) return h.error();
    SecretBytes current = std::move(*h);
    for (std::uint32_t i = 0; i < iterations; ++i) {
        const BlockBytes counter = block_number(i);
        digest.begin();
        digest.update(counter);
        digest.update(current);
        // Written over the previous value in place: the input is already consumed by update().
        auto status = digest.finish(current.span());
        if (!status) return status.error();
    }
    return current;
}

}  // namespace ordovane::engine::crypto
