#include "engine/crypto/office_encryption_info.h"

#include <algorithm>

namespace ordovane::engine::crypto {

namespace {

constexpr std::size_t kInfoStart = kOfficeInfoOffset + 2;
constexpr std::size_t kVersionOffset = 0x14;
constexpr std::uint8_t kFirstAceVersion = 0x02;

std::string version_text(std::uint16_t major, std::uint16_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

Result<OfficeEncryptionInfo> read_office_encryption_info(Bytes page0, std::size_t page_size) {
    if (page0.size() < page_size || !fits(page0, kOfficeInfoOffset, 2 + 4) || page_size < kInfoStart) {
        return make_error(Errc::damaged, "the header page is too short for Office encryption information");
    }
    OfficeEncryptionInfo info;
    std::copy_n(page0.begin() + kEncodingKeyOffset, info.encoding_key.size(), info.encoding_key.begin());
    // Jet files keep a key at 0x3E too, but theirs is the password-free RC4 encoding.
    if (info.encoding_key == EncodingKey{} || page0[kVersionOffset] < kFirstAceVersion) {
        return make_error(Errc::unsupported, "the file is not Office-encrypted");
    }
    const std::size_t length = le16(page0, kOfficeInfoOffset);
    if (length < 4 || length > page_size - kInfoStart) {
        return make_error(Errc::damaged, "the encryption information's length is out of range");
    }
    const Bytes blob = page0.subspan(kInfoStart, length);
    info.version_major = le16(blob, 0);
    info.version_minor = le16(blob, 2);
    const auto major = info.version_major;
    const auto minor = info.version_minor;

    if (major == 4 && minor == 4) {
        auto agile = read_agile_descriptor(blob);
        if (!agile) return agile.error();
        info.kind = EncryptionKind::office_agile;
        info.agile = std::move(*agile);
        return info;
    }
    if ((major == 2 || major == 3 || major == 4) && minor == 2) {
        if (!fits(blob, 4, 4) || (le32(blob, 4) & kFlagCryptoApi) == 0) {
            return make_error(Errc::unsupported, "Office encryption " + version_text(major, minor) +
                                                     " without the CryptoAPI flag is not supported");
        }
        auto capi = read_cryptoapi_info(blob);
        if (!capi) return capi.error();
        if ((capi->flags & kFlagAes) != 0) {
            info.kind = EncryptionKind::office_standard;
        } else if (capi->cipher == CryptoApiCipher::rc4) {
            info.kind = EncryptionKind::office_rc4_cryptoapi;
        } else {
            // AES named in the header without the AES flag: what Access writes with compatibility mode off.
            info.kind = EncryptionKind::office_nonstandard;
        }
        if (info.kind == EncryptionKind::office_standard && capi->cipher != CryptoApiCipher::aes) {
            return make_error(Errc::damaged, "the encryption information names RC4 with the AES flag");
        }
        info.cryptoapi = std::move(*capi);
        return info;
    }
    if (major == 1 && minor == 1) {
        return make_error(Errc::unsupported, "Office binary RC4 encryption (version 1.1) is not supported");
    }
    if ((major == 3 || major == 4) && minor == 3) {
        return make_error(Errc::unsupported, "Office extensible encryption is not supported");
    }
    return make_error(Errc::unsupported, "unknown Office encryption version " + version_text(major, minor));
}

std::string describe(const OfficeEncryptionInfo& info) {
    switch (info.kind) {
    case EncryptionKind::office_agile: {
        const auto& kd = info.agile->key_data;
        return "Office Agile encryption, AES-" + std::to_string(kd.key_bits) + " with " + hash_name(kd.hash);
    }
    case EncryptionKind::office_rc4_cryptoapi:
        return "Office RC4 CryptoAPI encryption, " + std::to_string(info.cryptoapi->key_bits) + "-bit key";
    case EncryptionKind::office_standard:
        return "Office Standard encryption, AES-" + std::to_string(info.cryptoapi->key_bits);
    case EncryptionKind::office_nonstandard:
        return "Office non-standard encryption, AES-" + std::to_string(info.cryptoapi->key_bits);
    default: return "Office encryption of an unknown kind";
    }
}

}  // namespace ordovane::engine::crypto
