#pragma once
// Office Agile encryption (the Access 2010+ default): one AES key for all pages, CBC over the whole page,
// the IV being the keyData hash of (keyData salt || block) cut to the block size. The key itself is stored
// wrapped under a key derived from the password with the password key encryptor's salt, hash and spin count.

#include <memory>

#include "engine/crypto/agile_descriptor.h"
#include "engine/crypto/page_block.h"
#include "engine/crypto/secret_bytes.h"
#include "engine/page_source.h"

namespace ordovane::engine::crypto {

class AgileCodec final : public PageCodec {
public:
    // Checks the password (UTF-16LE) against the descriptor's verifier: wrong_password when it does not match.
    static Result<std::shared_ptr<const AgileCodec>> open(const AgileDescriptor& descriptor, const EncodingKey& key,
                                                          Bytes password_utf16le);

    Status decode(std::uint32_t page_no, MutableBytes page) const override;
    Status encode(std::uint32_t page_no, MutableBytes page) const override;

    AgileCodec(SecretBytes page_key, const AgileCipherParams& key_data, const EncodingKey& key);

private:
    Result<SecretBytes> iv_for(std::uint32_t page_no) const;

    SecretBytes page_key_;
    HashAlgorithm iv_hash_;
    std::vector<std::uint8_t> salt_;  // keyData's salt (public: it is stored in clear)
    EncodingKey encoding_key_;
};

}  // namespace ordovane::engine::crypto
