#pragma once
// Office encryption of an ACE file, as page 0 describes it: the key at 0x3E (non-zero) and, at 0x299, a u16
// length followed by the encryption information (version, then the scheme's own header).

#include <optional>
#include <string>

#include "engine/bytes.h"
#include "engine/crypto/agile_descriptor.h"
#include "engine/crypto/cryptoapi_header.h"
#include "engine/crypto/page_block.h"
#include "engine/error.h"
#include "engine/structure/header.h"

namespace ordovane::engine::crypto {

struct OfficeEncryptionInfo {
    EncryptionKind kind = EncryptionKind::office_unknown;  // one of the office_* kinds
    std::uint16_t version_major = 0;
    std::uint16_t version_minor = 0;
    EncodingKey encoding_key{};
    std::optional<CryptoApiInfo> cryptoapi;  // RC4 CryptoAPI, Standard and non-standard
    std::optional<AgileDescriptor> agile;    // Agile
};

// Reads the encryption information of an unmasked page 0 of `page_size` bytes. unsupported for schemes this
// engine does not handle (Office binary RC4, extensible encryption, external providers) and for a file that is
// not Office-encrypted at all; damaged when the information is cut short or inconsistent.
Result<OfficeEncryptionInfo> read_office_encryption_info(Bytes unmasked_page0, std::size_t page_size);

// How the file is encrypted, in words for people ("Office Agile encryption, AES-256 with SHA-512"). Holds
// nothing secret.
std::string describe(const OfficeEncryptionInfo& info);

}  // namespace ordovane::engine::crypto
