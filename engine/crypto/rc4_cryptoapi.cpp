#include "engine/crypto/rc4_cryptoapi.h"

#include <algorithm>

#include "engine/crypto/digest.h"
#include "engine/crypto/iterated_hash.h"
#include "engine/rc4.h"

namespace ordovane::engine::crypto {

Rc4CryptoApiCodec::Rc4CryptoApiCodec(SecretBytes base_hash, std::uint32_t key_bits, const EncodingKey& key)
    : base_hash_(std::move(base_hash)), key_bits_(key_bits), encoding_key_(key) {}

Result<std::shared_ptr<const Rc4CryptoApiCodec>> Rc4CryptoApiCodec::open(const CryptoApiInfo& info,
                                                                         const EncodingKey& key,
                                                                         Bytes password_utf16le) {
    if (info.cipher != CryptoApiCipher::rc4) return make_error(Errc::unsupported, "not an RC4 CryptoAPI file");
    auto base = iterated_password_hash(HashAlgorithm::sha1, info.salt, password_utf16le, 0);
    if (!base) return base.error();
    auto codec = std::make_shared<const Rc4CryptoApiCodec>(std::move(*base), info.key_bits, key);

    // The verifier and its SHA-1 follow each other in one RC4 stream keyed for block 0.
    auto verify_key = codec->key_for(block_number(0));
    if (!verify_key) return verify_key.error();
    SecretBytes plain(info.encrypted_verifier.size() + info.encrypted_verifier_hash.size());
    std::copy(info.encrypted_verifier.begin(), info.encrypted_verifier.end(), plain.data());
    std::copy(info.encrypted_verifier_hash.begin(), info.encrypted_verifier_hash.end(),
              plain.data() + info.encrypted_verifier.size());
    rc4_apply(*verify_key, plain.span());
    const std::span<const std::uint8_t> verifier(plain.data(), info.encrypted_verifier.size());
    const std::span<const std::uint8_t> stored_hash(plain.data() + verifier.size(), info.verifier_hash_size);

    Digest sha1(HashAlgorithm::sha1);
    auto computed = sha1.of({verifier});
    if (!computed) return computed.error();
    if (!equal_in_constant_time(computed->data(), stored_hash.data(), stored_hash.size())) {
        return make_error(Errc::wrong_password, "the password is not correct");
    }
    return codec;
}

Result<SecretBytes> Rc4CryptoApiCodec::key_for(Bytes block) const {
    Digest sha1(HashAlgorithm::sha1);
    auto h = sha1.of({base_hash_, block});
    if (!h) return h.error();
    SecretBytes key = std::move(*h);
    key.resize(key_bits_ / 8);
    // CryptoAPI keeps a 40-bit key in a 128-bit buffer: RC4 runs over the 5 bytes and 11 zeros.
    if (key_bits_ == 40) key.resize(16, 0);
    return key;
}

Status Rc4CryptoApiCodec::apply(std::uint32_t page_no, MutableBytes page) const {
    if (page_no == 0) return ok_status();  // the header page is never encrypted
    auto key = key_for(page_block(encoding_key_, page_no));
    if (!key) return key.error();
    rc4_apply(*key, page);
    return ok_status();
}

Status Rc4CryptoApiCodec::decode(std::uint32_t page_no, MutableBytes page) const { return apply(page_no, page); }

Status Rc4CryptoApiCodec::encode(std::uint32_t page_no, MutableBytes page) const { return apply(page_no, page); }

}  // namespace ordovane::engine::crypto
