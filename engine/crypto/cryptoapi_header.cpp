#include "engine/crypto/cryptoapi_header.h"

#include <algorithm>
#include <cctype>

namespace ordovane::engine::crypto {

namespace {

constexpr std::size_t kHeaderStart = 12;      // after version, flags copy and header length
constexpr std::size_t kHeaderFixedSize = 32;  // flags .. reserved2, before the provider name
constexpr std::uint32_t kSaltSize = 16;

Error damaged(const std::string& what) {
    return make_error(Errc::damaged, "the encryption information is damaged: " + what);
}

// The provider name is UTF-16 and NUL-terminated; kept as ASCII for descriptions and the key-size default.
std::string provider_name_of(Bytes name) {
    std::string out;
    for (std::size_t i = 0; i + 1 < name.size(); i += 2) {
        const std::uint16_t unit = le16(name, i);
        if (unit == 0) break;
        out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return out;
}

// RC4 with a stored key size of 0: 40 bits for the "Base" providers (or none named), 128 otherwise.
std::uint32_t default_rc4_key_bits(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool base = name.find_first_not_of(' ') == std::string::npos || (" " + name + " ").find(" base ") != std::string::npos;
    return base ? 40 : 128;
}

}  // namespace

Result<CryptoApiInfo> read_cryptoapi_info(Bytes blob) {
    if (!fits(blob, 0, kHeaderStart)) return damaged("the header is cut short");
    CryptoApiInfo info;
    info.flags = le32(blob, 4);
    const std::uint32_t header_size = le32(blob, 8);
    if (header_size < kHeaderFixedSize || !fits(blob, kHeaderStart, header_size)) {
        return damaged("the header length is out of range");
    }
    const Bytes header = blob.subspan(kHeaderStart, header_size);
    info.header_flags = le32(header, 0);
    info.algorithm_id = le32(header, 8);
    const std::uint32_t hash_id = le32(header, 12);
    const std::uint32_t stored_key_bits = le32(header, 16);
    info.provider_name = provider_name_of(header.subspan(kHeaderFixedSize));

    if ((info.header_flags & kFlagExternal) != 0 && info.algorithm_id == 0) {
        return make_error(Errc::unsupported, "the file is encrypted by an external provider, which is not supported");
    }
    switch (info.algorithm_id) {
    case 0:
        if ((info.header_flags & kFlagCryptoApi) == 0) return damaged("no encryption algorithm is named");
        info.cipher = (info.header_flags & kFlagAes) != 0 ? CryptoApiCipher::aes : CryptoApiCipher::rc4;
        break;
    case kAlgorithmRc4: info.cipher = CryptoApiCipher::rc4; break;
    case kAlgorithmAes128:
    case kAlgorithmAes192:
    case kAlgorithmAes256: info.cipher = CryptoApiCipher::aes; break;
    default:
        return make_error(Errc::unsupported,
                          "the file is encrypted with an unsupported algorithm (id " + std::to_string(info.algorithm_id) + ")");
    }
    if (hash_id != 0 && hash_id != kHashSha1) {
        return make_error(Errc::unsupported,
                          "the file's encryption uses an unsupported hash (id " + std::to_string(hash_id) + ")");
    }

    if (info.cipher == CryptoApiCipher::rc4) {
        info.key_bits = stored_key_bits != 0 ? stored_key_bits : default_rc4_key_bits(info.provider_name);
        // RC4 keys are cut from one SHA-1 value; CryptoAPI allows 40 to 128 bits.
        if (info.key_bits < 40 || info.key_bits > 128 || info.key_bits % 8 != 0) {
            return make_error(Errc::unsupported,
                              "unsupported RC4 key size of " + std::to_string(info.key_bits) + " bits");
        }
    } else {
        std::uint32_t expected = 0;
        switch (info.algorithm_id) {
        case kAlgorithmAes192: expected = 192; break;
        case kAlgorithmAes256: expected = 256; break;
        default: expected = 128; break;
        }
        info.key_bits = stored_key_bits != 0 ? stored_key_bits : expected;
        if (info.key_bits != expected) {
            return damaged("the AES key size does not match the algorithm");
        }
    }

    // EncryptionVerifier: salt size, salt, encrypted verifier, verifier hash size, encrypted verifier hash.
    std::size_t at = kHeaderStart + header_size;
    const std::size_t hash_bytes = info.cipher == CryptoApiCipher::rc4 ? 20 : 32;
    if (!fits(blob, at, 4 + kSaltSize + 16 + 4 + hash_bytes)) return damaged("the password verifier is cut short");
    if (le32(blob, at) != kSaltSize) return damaged("unexpected salt size");
    at += 4;
    std::copy_n(blob.begin() + static_cast<std::ptrdiff_t>(at), kSaltSize, info.salt.begin());
    at += kSaltSize;
    std::copy_n(blob.begin() + static_cast<std::ptrdiff_t>(at), 16, info.encrypted_verifier.begin());
    at += 16;
    info.verifier_hash_size = le32(blob, at);
    at += 4;
    if (info.verifier_hash_size == 0 || info.verifier_hash_size > hash_bytes || info.verifier_hash_size > 20) {
        return damaged("unexpected verifier hash size");
    }
    const auto first = blob.begin() + static_cast<std::ptrdiff_t>(at);
    info.encrypted_verifier_hash.assign(first, first + static_cast<std::ptrdiff_t>(hash_bytes));
    return info;
}

}  // namespace ordovane::engine::crypto
