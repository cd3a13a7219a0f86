#pragma once
// The header page (page 0): version, code page, sort order, encoding key, database password and the kind of
// encryption. Page 0 is never page-encrypted; a fixed RC4 keystream masks the bytes from 0x18 on.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/format.h"

namespace ordovane::engine {

enum class EncryptionKind : std::uint8_t {
    none,
    jet_rc4,               // Jet3/Jet4 "encoded": RC4 per page, no password involved
    office_rc4_cryptoapi,  // ACE, RC4 with the CryptoAPI key derivation
    office_agile,          // ACE, Agile (AES) encryption
    office_standard,       // ACE, ECMA-376 Standard (AES) encryption
    office_nonstandard,    // ACE, the CryptoAPI header naming AES without the AES flag
    office_unknown,        // ACE with a non-zero key but a provider this engine does not know
};

// The names used everywhere: "none", "jet-rc4", "office-rc4-cryptoapi", ...
const char* encryption_name(EncryptionKind k);
bool is_office(EncryptionKind k);

inline constexpr std::size_t kHeaderMaskOffset = 0x18;
inline constexpr std::size_t kEncodingKeyOffset = 0x3E;
inline constexpr std::size_t kPasswordOffset = 0x42;
inline constexpr std::size_t kCreationDateOffset = 0x72;
inline constexpr std::size_t kOfficeInfoOffset = 0x299;

struct Header {
    Format format{};
    std::uint16_t code_page = 0;
    std::uint16_t sort_order = 0;       // LCID
    std::uint8_t sort_version = 0;      // Jet4+: 1 = the 2010 "General" order
    std::array<std::uint8_t, 4> encoding_key{};  // 0x3E; all zero = pages are plain
    double creation_date = 0;           // Jet4+: OLE automation date
    EncryptionKind encryption = EncryptionKind::none;
    std::uint16_t office_version_major = 0, office_version_minor = 0;
    std::vector<std::uint8_t> office_info;  // ACE: the encryption-info blob after the length at 0x299
    bool password_protected = false;
    // The stored password after unmasking, as UTF-16 code units (Jet4+) or 8-bit code units (Jet3),
    // trailing NULs removed. Never printed.
    std::u16string password;

    bool encoded() const { return encoding_key != std::array<std::uint8_t, 4>{}; }
};

// XORs the fixed header keystream into the masked area of a copy of page 0 (masks and unmasks alike).
void apply_header_mask(const Layout& layout, MutableBytes page0);

// Parses a raw page 0 (exactly one page as stored). Fails with not_access for anything that is not a Jet or
// ACE header.
Result<Header> parse_header(Bytes raw_page0);

// The version byte and page size from the first bytes of a file; enough to know how much to read for page 0.
Result<Format> detect_format(Bytes file_start);

// Whether `given` (UTF-8) is exactly the stored database password. An unprotected file accepts anything.
bool password_matches(const Header& header, std::string_view given_utf8);

// Checks the password policy: ok for an unprotected file or an exact match, else wrong_password.
Status check_password(const Header& header, std::string_view given_utf8, bool password_given);

}  // namespace ordovane::engine
