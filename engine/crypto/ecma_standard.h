#pragma once
// ECMA-376 Standard encryption (AES per page, no chaining, a key per page) and its "non-standard" variant
// that Access writes with compatibility mode off: the same derivation without the 50000 hash rounds.
// Page key: SHA-1(H || block) mixed with the 0x36 and 0x5C pads (CryptoAPI's CryptDeriveKey), cut to the key
// size, where H is the iterated password hash.

#include <memory>

#include "engine/crypto/cryptoapi_header.h"
#include "engine/crypto/page_block.h"
#include "engine/crypto/secret_bytes.h"
#include "engine/page_source.h"

namespace ordovane::engine::crypto {

inline constexpr std::uint32_t kStandardHashRounds = 50000;
inline constexpr std::uint32_t kNonStandardHashRounds = 0;

class EcmaStandardCodec final : public PageCodec {
public:
    // Checks the password (UTF-16LE) against the file's verifier: wrong_password when it does not match.
    static Result<std::shared_ptr<const EcmaStandardCodec>> open(const CryptoApiInfo& info, const EncodingKey& key,
                                                                 Bytes password_utf16le, std::uint32_t hash_rounds);

    Status decode(std::uint32_t page_no, MutableBytes page) const override;
    Status encode(std::uint32_t page_no, MutableBytes page) const override;

    EcmaStandardCodec(SecretBytes password_hash, std::uint32_t key_bits, const EncodingKey& key);

private:
    Result<SecretBytes> key_for(Bytes block) const;

    SecretBytes password_hash_;  // after the hash rounds
    std::uint32_t key_bits_;
    EncodingKey encoding_key_;
};

}  // namespace ordovane::engine::crypto
