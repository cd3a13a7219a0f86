#include "engine/crypto/ecma_standard.h"

#include <algorithm>

#include "engine/crypto/aes.h"
#include "engine/crypto/digest.h"
#include "engine/crypto/iterated_hash.h"

namespace ordovane::engine::crypto {

namespace {

constexpr std::size_t kPadSize = 64;

}  // namespace

EcmaStandardCodec::EcmaStandardCodec(SecretBytes password_hash, std::uint32_t key_bits, const EncodingKey& key)
    : password_hash_(std::move(password_hash)), key_bits_(key_bits), encoding_key_(key) {}

Result<std::shared_ptr<const EcmaStandardCodec>> EcmaStandardCodec::open(const CryptoApiInfo& info,
                                                                         const EncodingKey& key,
                                                                         Bytes password_utf16le,
                                                                         std::uint32_t hash_rounds) {
    if (info.cipher != CryptoApiCipher::aes || !is_aes_key_size(info.key_bits / 8)) {
        return make_error(Errc::unsupported, "not an AES CryptoAPI file");
    }
    auto hashed = iterated_password_hash(HashAlgorithm::sha1, info.salt, password_utf16le, hash_rounds);
    if (!hashed) return hashed.error();
    auto codec = std::make_shared<const EcmaStandardCodec>(std::move(*hashed), info.key_bits, key);

    // The verifier and its SHA-1 are AES-encrypted, each on its own, with the key for block 0.
    auto verify_key = codec->key_for(block_number(0));
    if (!verify_key) return verify_key.error();
    SecretBytes verifier{Bytes(info.encrypted_verifier)};
    SecretBytes stored_hash{Bytes(info.encrypted_verifier_hash)};
    for (SecretBytes* part : {&verifier, &stored_hash}) {
        auto status = aes_apply(AesDirection::decrypt, AesMode::ecb, *verify_key, {}, part->span());
        if (!status) return status.error();
    }
    Digest sha1(HashAlgorithm::sha1);
    auto computed = sha1.of({verifier});
    if (!computed) return computed.error();
    if (!equal_in_constant_time(computed->data(), stored_hash.data(), info.verifier_hash_size)) {
        return make_error(Errc::wrong_password, "the password is not correct");
    }
    return codec;
}

Result<SecretBytes> EcmaStandardCodec::key_for(Bytes block) const {
    Digest sha1(HashAlgorithm::sha1);
    auto final_hash = sha1.of({password_hash_, block});
    if (!final_hash) return final_hash.error();
    SecretBytes key;
    for (std::uint8_t pad : {std::uint8_t{0x36}, std::uint8_t{0x5C}}) {
        SecretBytes buffer(kPadSize);
        std::fill_n(buffer.data(), kPadSize, pad);
        for (std::size_t i = 0; i < final_hash->size(); ++i) buffer[i] ^= (*final_hash)[i];
        auto part = sha1.of({buffer});
        if (!part) return part.error();
        const std::size_t at = key.size();
        key.resize(at + part->size());
        std::copy(part->data(), part->data() + part->size(), key.data() + at);
    }
    key.resize(key_bits_ / 8);
    return key;
}

Status EcmaStandardCodec::decode(std::uint32_t page_no, MutableBytes page) const {
    if (page_no == 0) return ok_status();  // the header page is never encrypted
    auto key = key_for(page_block(encoding_key_, page_no));
    if (!key) return key.error();
    return aes_apply(AesDirection::decrypt, AesMode::ecb, *key, {}, page);
}

Status EcmaStandardCodec::encode(std::uint32_t page_no, MutableBytes page) const {
    if (page_no == 0) return ok_status();
    auto key = key_for(page_block(encoding_key_, page_no));
    if (!key) return key.error();
    return aes_apply(AesDirection::encrypt, AesMode::ecb, *key, {}, page);
}

}  // namespace ordovane::engine::crypto
