#include "engine/crypto/office_codec.h"

#include "engine/crypto/agile.h"
#include "engine/crypto/ecma_standard.h"
#include "engine/crypto/office_encryption_info.h"
#include "engine/crypto/password_text.h"
#include "engine/crypto/rc4_cryptoapi.h"

namespace ordovane::engine::crypto {

namespace {

template <typename Codec>
Result<std::shared_ptr<const PageCodec>> as_page_codec(Result<std::shared_ptr<const Codec>> opened) {
    if (!opened) return opened.error();
    return std::shared_ptr<const PageCodec>(std::move(*opened));
}

}  // namespace

Result<std::shared_ptr<const PageCodec>> open_office_codec(Bytes unmasked_page0, std::size_t page_size,
                                                           std::string_view password) {
    auto info = read_office_encryption_info(unmasked_page0, page_size);
    if (!info) return info.error();
    if (info->kind != EncryptionKind::office_rc4_cryptoapi && page_size % 16 != 0) {
        return make_error(Errc::unsupported, "AES-encrypted pages must be a whole number of AES blocks");
    }
    // Every scheme hashes the password with a salt, so an empty one is checked like any other; it is simply
    // never right for a file that Access encrypted.
    auto utf16 = password_utf16le(password);
    if (!utf16) return utf16.error();

    switch (info->kind) {
    case EncryptionKind::office_rc4_cryptoapi:
        return as_page_codec(Rc4CryptoApiCodec::open(*info->cryptoapi, info->encoding_key, *utf16));
    case EncryptionKind::office_standard:
        return as_page_codec(
            EcmaStandardCodec::open(*info->cryptoapi, info->encoding_key, *utf16, kStandardHashRounds));
    case EncryptionKind::office_nonstandard:
        return as_page_codec(
            EcmaStandardCodec::open(*info->cryptoapi, info->encoding_key, *utf16, kNonStandardHashRounds));
    case EncryptionKind::office_agile:
        return as_page_codec(AgileCodec::open(*info->agile, info->encoding_key, *utf16));
    default: break;
    }
    return make_error(Errc::unsupported, "this kind of Office encryption is not supported");
}

}  // namespace ordovane::engine::crypto
