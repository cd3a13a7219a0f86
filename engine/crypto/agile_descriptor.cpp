#include "engine/crypto/agile_descriptor.h"

#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "engine/crypto/aes.h"
#include "engine/crypto/base64.h"
#include "engine/crypto/xml_attributes.h"

namespace ordovane::engine::crypto {

namespace {

constexpr std::uint32_t kReserved = 0x40;
constexpr std::uint32_t kMaxSpinCount = 10'000'000;
constexpr std::string_view kPasswordEncryptorUri = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

Error damaged(const std::string& what) {
    return make_error(Errc::damaged, "the encryption descriptor is damaged: " + what);
}

Result<std::string> required(const XmlElement& element, std::string_view name) {
    if (const std::string* value = element.attribute(name)) return *value;
    return damaged("<" + element.name + "> lacks " + std::string(name));
}

Result<std::uint32_t> number(const XmlElement& element, std::string_view name) {
    auto text = required(element, name);
    if (!text) return text.error();
    std::uint32_t value = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc{} || end != last || text->empty()) return damaged(std::string(name) + " is not a number");
    return value;
}

Result<std::vector<std::uint8_t>> binary(const XmlElement& element, std::string_view name) {
    auto text = required(element, name);
    if (!text) return text.error();
    auto bytes = base64_decode(*text);
    if (!bytes) return damaged(std::string(name) + " is not Base64");
    return std::move(*bytes);
}

Result<AgileCipherParams> cipher_params(const XmlElement& element) {
    auto algorithm = required(element, "cipherAlgorithm");
    if (!algorithm) return algorithm.error();
    auto chaining = required(element, "cipherChaining");
    if (!chaining) return chaining.error();
    auto hash = required(element, "hashAlgorithm");
    if (!hash) return hash.error();
    if (*algorithm != "AES") {
        return make_error(Errc::unsupported, "the file is encrypted with " + *algorithm + ", which is not supported");
    }
    if (*chaining != "ChainingModeCBC") {
        return make_error(Errc::unsupported, "the file's encryption uses " + *chaining + ", which is not supported");
    }
    auto named = hash_algorithm_named(*hash);
    if (!named) return make_error(Errc::unsupported, "the file's encryption uses the unsupported hash " + *hash);
    AgileCipherParams p;
    p.hash = *named;
    for (auto [field, name] : {std::pair{&p.salt_size, "saltSize"}, std::pair{&p.block_size, "blockSize"},
                               std::pair{&p.key_bits, "keyBits"}, std::pair{&p.hash_size, "hashSize"}}) {
        auto value = number(element, name);
        if (!value) return value.error();
        *field = *value;
    }
    auto salt = binary(element, "saltValue");
    if (!salt) return salt.error();
    p.salt = std::move(*salt);
    if (p.block_size != aes_block_size) return damaged("AES with a block size other than 16");
    if (p.key_bits != 128 && p.key_bits != 192 && p.key_bits != 256) return damaged("AES key size out of range");
    if (p.hash_size != digest_size(p.hash)) return damaged("hash size does not match " + *hash);
    if (p.salt_size == 0 || p.salt_size > 65536 || p.salt.size() != p.salt_size) return damaged("salt size mismatch");
    return p;
}

std::size_t round_up_to_block(std::size_t n) { return (n + aes_block_size - 1) / aes_block_size * aes_block_size; }

}  // namespace

Result<AgileDescriptor> read_agile_descriptor(Bytes blob) {
    if (!fits(blob, 0, 8)) return damaged("it is cut short");
    if (le16(blob, 0) != 4 || le16(blob, 2) != 4) return damaged("it is not version 4.4");
    if (le32(blob, 4) != kReserved) return damaged("unexpected reserved value");
    const Bytes xml_bytes = blob.subspan(8);
    const std::string_view xml(reinterpret_cast<const char*>(xml_bytes.data()), xml_bytes.size());
    auto elements = read_xml_elements(xml);
    if (!elements) return damaged("the XML is malformed");

    const XmlElement* key_data = nullptr;
    const XmlElement* password_key = nullptr;
    AgileDescriptor d;
    bool in_password_encryptor = false;
    for (const auto& e : *elements) {
        const std::string_view local = e.local_name();
        if (local == "keyData" && key_data == nullptr) {
            key_data = &e;
        } else if (local == "dataIntegrity") {
            d.has_data_integrity = true;
        } else if (local == "keyEncryptor") {
            const std::string* uri = e.attribute("uri");
            in_password_encryptor = uri != nullptr && *uri == kPasswordEncryptorUri;
        } else if (local == "encryptedKey" && in_password_encryptor && password_key == nullptr) {
            // The password encryptor's child; its namespace tells it from a certificate encryptor's.
            const auto ns = namespace_of(*elements, e.prefix());
            if (ns && *ns == kPasswordEncryptorUri) password_key = &e;
        }
    }
    if (key_data == nullptr) return damaged("no keyData element");
    if (password_key == nullptr) {
        return make_error(Errc::unsupported, "the file is not encrypted with a password (no password key encryptor)");
    }

    auto kd = cipher_params(*key_data);
    if (!kd) return kd.error();
    d.key_data = std::move(*kd);

    auto pk = cipher_params(*password_key);
    if (!pk) return pk.error();
    d.password_key.params = std::move(*pk);
    auto spin = number(*password_key, "spinCount");
    if (!spin) return spin.error();
    if (*spin > kMaxSpinCount) return damaged("spin count out of range");
    d.password_key.spin_count = *spin;
    auto input = binary(*password_key, "encryptedVerifierHashInput");
    if (!input) return input.error();
    auto value = binary(*password_key, "encryptedVerifierHashValue");
    if (!value) return value.error();
    auto key = binary(*password_key, "encryptedKeyValue");
    if (!key) return key.error();
    d.password_key.encrypted_verifier_hash_input = std::move(*input);
    d.password_key.encrypted_verifier_hash_value = std::move(*value);
    d.password_key.encrypted_key_value = std::move(*key);

    const auto& pkp = d.password_key.params;
    const auto whole = [](const std::vector<std::uint8_t>& v, std::size_t at_least) {
        return !v.empty() && v.size() % aes_block_size == 0 && v.size() >= at_least;
    };
    if (!whole(d.password_key.encrypted_verifier_hash_input, round_up_to_block(pkp.salt_size)) ||
        !whole(d.password_key.encrypted_verifier_hash_value, round_up_to_block(pkp.hash_size)) ||
        !whole(d.password_key.encrypted_key_value, d.key_data.key_bits / 8)) {
        return damaged("an encrypted value has an unexpected length");
    }
    return d;
}

}  // namespace ordovane::engine::crypto
