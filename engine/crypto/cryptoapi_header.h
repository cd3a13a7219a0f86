#pragma once
// The binary encryption information shared by RC4 CryptoAPI, ECMA Standard and the non-standard AES variant:
// version (4 bytes), flags (4), header length (4), the EncryptionHeader, then the EncryptionVerifier.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"

namespace ordovane::engine::crypto {

inline constexpr std::uint32_t kFlagCryptoApi = 0x04;
inline constexpr std::uint32_t kFlagExternal = 0x10;
inline constexpr std::uint32_t kFlagAes = 0x20;

inline constexpr std::uint32_t kAlgorithmRc4 = 0x6801;
inline constexpr std::uint32_t kAlgorithmAes128 = 0x660E;
inline constexpr std::uint32_t kAlgorithmAes192 = 0x660F;
inline constexpr std::uint32_t kAlgorithmAes256 = 0x6610;
inline constexpr std::uint32_t kHashSha1 = 0x8004;

enum class CryptoApiCipher { rc4, aes };

struct CryptoApiInfo {
    std::uint32_t flags = 0;           // the copy before the header
    std::uint32_t header_flags = 0;
    CryptoApiCipher cipher = CryptoApiCipher::rc4;
    std::uint32_t algorithm_id = 0;    // as stored; 0 means "implied by the flags"
    std::uint32_t key_bits = 0;        // after applying the provider default for a stored 0
    std::string provider_name;         // the cryptographic provider, for descriptions
    std::array<std::uint8_t, 16> salt{};
    std::array<std::uint8_t, 16> encrypted_verifier{};
    std::uint32_t verifier_hash_size = 0;
    std::vector<std::uint8_t> encrypted_verifier_hash;  // 20 bytes (RC4) or 32 (AES)
};

// Parses the blob that follows the length at 0x299 (starting with the version). damaged when it is cut short
// or inconsistent, unsupported for algorithms or hashes other than RC4/AES with SHA-1.
Result<CryptoApiInfo> read_cryptoapi_info(Bytes blob);

}  // namespace ordovane::engine::crypto
