#pragma once
// Office RC4 CryptoAPI encryption (Access 2007, and later versions' legacy setting): RC4 per page, keyed by
// SHA-1(SHA-1(salt || password) || block) cut to the key size. A 40-bit key is used zero-padded to 16 bytes,
// as CryptoAPI does.

#include <memory>

#include "engine/crypto/cryptoapi_header.h"
#include "engine/crypto/page_block.h"
#include "engine/crypto/secret_bytes.h"
#include "engine/page_source.h"

namespace ordovane::engine::crypto {

class Rc4CryptoApiCodec final : public PageCodec {
public:
    // Checks the password (UTF-16LE) against the file's verifier: wrong_password when it does not match.
    static Result<std::shared_ptr<const Rc4CryptoApiCodec>> open(const CryptoApiInfo& info, const EncodingKey& key,
                                                                 Bytes password_utf16le);

    Status decode(std::uint32_t page_no, MutableBytes page) const override;
    Status encode(std::uint32_t page_no, MutableBytes page) const override;

    Rc4CryptoApiCodec(SecretBytes base_hash, std::uint32_t key_bits, const EncodingKey& key);

private:
    Result<SecretBytes> key_for(Bytes block) const;
    Status apply(std::uint32_t page_no, MutableBytes page) const;

    SecretBytes base_hash_;  // SHA-1(salt || password)
    std::uint32_t key_bits_;
    EncodingKey encoding_key_;
};

}  // namespace ordovane::engine::crypto
