#include "engine/crypto/agile.h"

#include "engine/crypto/aes.h"
#include "engine/crypto/digest.h"
#include "engine/crypto/iterated_hash.h"

namespace ordovane::engine::crypto {

namespace {

// Block keys that separate the three values wrapped under the password.
constexpr BlockBytes8 kVerifierInputBlock = {0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79};
constexpr BlockBytes8 kVerifierHashBlock = {0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E};
constexpr BlockBytes8 kKeyValueBlock = {0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6};

// Agile pads short keys and IVs with 0x36 and cuts long ones.
constexpr std::uint8_t kFill = 0x36;

// Unwraps one value stored under the password: key = H(password hash || block key), IV = the salt.
Result<SecretBytes> unwrap(const AgilePasswordKey& pk, const SecretBytes& password_hash, Bytes block_key,
                           const std::vector<std::uint8_t>& wrapped) {
    Digest digest(pk.params.hash);
    auto key = digest.of({password_hash, block_key});
    if (!key) return key.error();
    key->resize(pk.params.key_bits / 8, kFill);
    SecretBytes iv{Bytes(pk.params.salt)};
    iv.resize(pk.params.block_size, kFill);
    SecretBytes value{Bytes(wrapped)};
    auto status = aes_apply(AesDirection::decrypt, AesMode::cbc, *key, iv, value.span());
    if (!status) return status.error();
    return value;
}

}  // namespace

AgileCodec::AgileCodec(SecretBytes page_key, const AgileCipherParams& key_data, const EncodingKey& key)
    : page_key_(std::move(page_key)), iv_hash_(key_data.hash), salt_(key_data.salt), encoding_key_(key) {}

Result<std::shared_ptr<const AgileCodec>> AgileCodec::open(const AgileDescriptor& d, const EncodingKey& key,
                                                           Bytes password_utf16le) {
    const AgilePasswordKey& pk = d.password_key;
    auto hashed = iterated_password_hash(pk.params.hash, pk.params.salt, password_utf16le, pk.spin_count);
    if (!hashed) return hashed.error();

    auto input = unwrap(pk, *hashed, kVerifierInputBlock, pk.encrypted_verifier_hash_input);
    if (!input) return input.error();
    auto stored_hash = unwrap(pk, *hashed, kVerifierHashBlock, pk.encrypted_verifier_hash_value);
    if (!stored_hash) return stored_hash.error();
    Digest digest(pk.params.hash);
    auto computed = digest.of({Bytes(input->data(), pk.params.salt_size)});
    if (!computed) return computed.error();
    if (!equal_in_constant_time(computed->data(), stored_hash->data(), pk.params.hash_size)) {
        return make_error(Errc::wrong_password, "the password is not correct");
    }

    auto page_key = unwrap(pk, *hashed, kKeyValueBlock, pk.encrypted_key_value);
    if (!page_key) return page_key.error();
    page_key->resize(d.key_data.key_bits / 8);
    return std::make_shared<const AgileCodec>(std::move(*page_key), d.key_data, key);
}

Result<SecretBytes> AgileCodec::iv_for(std::uint32_t page_no) const {
    const BlockBytes block = page_block(encoding_key_, page_no);
    Digest digest(iv_hash_);
    auto iv = digest.of({salt_, block});
    if (!iv) return iv.error();
    iv->resize(aes_block_size, kFill);
    return iv;
}

Status AgileCodec::decode(std::uint32_t page_no, MutableBytes page) const {
    if (page_no == 0) return ok_status();  // the header page is never encrypted
    auto iv = iv_for(page_no);
    if (!iv) return iv.error();
    return aes_apply(AesDirection::decrypt, AesMode::cbc, page_key_, *iv, page);
}

Status AgileCodec::encode(std::uint32_t page_no, MutableBytes page) const {
    if (page_no == 0) return ok_status();
    auto iv = iv_for(page_no);
    if (!iv) return iv.error();
    return aes_apply(AesDirection::encrypt, AesMode::cbc, page_key_, *iv, page);
}

}  // namespace ordovane::engine::crypto
