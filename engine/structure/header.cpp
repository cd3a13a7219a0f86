/*
 * Recognises a Jet or ACE file from its first bytes and decodes page 0 into a Header. parse_header
 * asks detect_format for the layout, unmasks a copy of the page and reads the plain fields from
 * it. The encoding key and the file format then settle the kind of encryption, and that kind
 * decides whether a stored password is decoded at all. check_password works on the finished Header
 * alone. The only shared state is the constant keystream, built on first use.
 */
#include "header.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/rc4.h"
#include "engine/value_text.h"

namespace ordovane::engine {

namespace {

constexpr std::array<std::uint8_t, 4> kHeaderMaskKey{0xC7, 0xDA, 0x39, 0x6B};

// RC4 works by XOR, so running it over zeros leaves the bare keystream. It is built once and holds
// 128 bytes, which a layout's header_mask_size must not exceed.
const std::array<std::uint8_t, 128>& header_keystream() {
    static const std::array<std::uint8_t, 128> stream = [] {
        std::array<std::uint8_t, 128> s{};
        rc4_apply(kHeaderMaskKey, s);
        return s;
    }();
    return stream;
}

// CryptoAPI header flags (copied into the blob right after the version).
constexpr std::uint32_t kFlagCryptoApi = 0x04;
constexpr std::uint32_t kFlagAes = 0x20;

bool is_aes_algorithm(std::uint32_t alg) { return alg >= 0x660E && alg <= 0x6610; }

void classify_office(Header& h) {
    const auto& blob = h.office_info;
    // The kind starts as unknown, so each early return below leaves it that way. The version
    // numbers are still recorded once the blob has four bytes.
    h.encryption = EncryptionKind::office_unknown;
    if (blob.size() < 4) return;
    Bytes b(blob);
    h.office_version_major = le16(b, 0);
    h.office_version_minor = le16(b, 2);
    const auto major = h.office_version_major;
    const auto minor = h.office_version_minor;
    if (major == 4 && minor == 4) {
        h.encryption = EncryptionKind::office_agile;
    } else if ((major == 2 || major == 3 || major == 4) && minor == 2 && fits(b, 4, 4)) {
        std::uint32_t flags = le32(b, 4);
        if ((flags & kFlagCryptoApi) == 0) return;
        // The AES flag is tested before the algorithm id, so the id matters only when the flag is
        // clear.
        if (flags & kFlagAes) {
            h.encryption = EncryptionKind::office_standard;
            return;
        }
        // Version and flags (8), header length (4), then the header: flags, extra size, algorithm id.
        std::uint32_t alg = fits(b, 20, 4) ? le32(b, 20) : 0;
        // A blob too short to hold the id gives 0, which counts as RC4.
        h.encryption = is_aes_algorithm(alg) ? EncryptionKind::office_nonstandard : EncryptionKind::office_rc4_cryptoapi;
    }
}

std::int32_t truncate_date(double d) {
    // Casting a double whose whole part lies outside int32 is undefined, so such values, NaN and
    // the infinities become 0. The bounds still admit everything that truncates into range:
    // 2147483647.9 gives 2147483647.
    if (!std::isfinite(d) || d >= 2147483648.0 || d <= -2147483649.0) return 0;
    return static_cast<std::int32_t>(d);
}

}  // namespace

const char* encryption_name(EncryptionKind k) {
    switch (k) {
    case EncryptionKind::none: return "none";
    case EncryptionKind::jet_rc4: return "jet-rc4";
    case EncryptionKind::office_rc4_cryptoapi: return "office-rc4-cryptoapi";
    case EncryptionKind::office_agile: return "office-agile";
    case EncryptionKind::office_standard: return "office-standard";
    case EncryptionKind::office_nonstandard: return "office-nonstandard";
    case EncryptionKind::office_unknown: return "office-unknown";
    }
    return "unknown";
}

bool is_office(EncryptionKind k) { return k != EncryptionKind::none && k != EncryptionKind::jet_rc4; }

void apply_header_mask(const Layout& layout, MutableBytes page0) {
    const auto& ks = header_keystream();
    for (std::size_t i = 0; i < layout.header_mask_size && kHeaderMaskOffset + i < page0.size(); ++i)
        page0[kHeaderMaskOffset + i] ^= ks[i];
}

Result<Format> detect_format(Bytes b) {
    if (b.size() < 0x20) return make_error(Errc::not_access, "the file is too short to be an Access database");
    static constexpr std::uint8_t kMagic[4] = {0x00, 0x01, 0x00, 0x00};
    if (std::memcmp(b.data(), kMagic, 4) != 0) return make_error(Errc::not_access, "not an Access database");
    std::string engine(reinterpret_cast<const char*>(b.data() + 4), 15);
    if (engine == "MSISAM Database")
        return make_error(Errc::unsupported, "a Microsoft Money (MSISAM) file, not an Access database");
    if (engine != "Standard Jet DB" && engine != "Standard ACE DB")
        return make_error(Errc::not_access, "not an Access database");
    auto v = version_from_byte(b[0x14]);
    if (!v) return make_error(Errc::unsupported, "unknown Access file version " + std::to_string(b[0x14]));
    bool ace_engine = engine == "Standard ACE DB";
    // A version from ace12 on needs the ACE name and an older one the Jet name, except that the
    // ACE name may also go with jet4.
    if (ace_engine != (*v >= Version::ace12) && !(ace_engine && *v == Version::jet4))
        return make_error(Errc::not_access, "the engine name does not match the file version");
    return format_for(*v);
}

Result<Header> parse_header(Bytes raw) {
    auto fmt = detect_format(raw);
    if (!fmt) return fmt.error();
    Header h;
    h.format = *fmt;
    const Layout& l = *h.format.layout;
    // detect_format checks for 32 bytes only, while the offsets read below need the whole page.
    if (raw.size() < l.page_size) return make_error(Errc::damaged, "the header page is incomplete");

    // The mask is removed from a copy, so the caller's bytes stay as stored.
    std::vector<std::uint8_t> page(raw.begin(), raw.begin() + l.page_size);
    apply_header_mask(l, page);
    Bytes p(page);

    h.code_page = le16(p, 0x3C);
    std::memcpy(h.encoding_key.data(), p.data() + kEncodingKeyOffset, 4);
    if (h.format.jet3()) {
        h.sort_order = le16(p, l.sort_order_offset);
    } else {
        h.sort_order = le16(p, l.sort_order_offset);
        h.sort_version = p[l.sort_order_offset + 3];
        h.creation_date = std::bit_cast<double>(le64(p, kCreationDateOffset));
    }

    if (h.encoded()) {
        if (h.format.ace()) {
            std::uint16_t len = le16(p, kOfficeInfoOffset);
            // The length comes from the file itself, so it is checked against the page before
            // anything is copied.
            if (!fits(p, kOfficeInfoOffset + 2, len))
                return make_error(Errc::damaged, "the encryption information runs past the header page");
            h.office_info.assign(p.begin() + kOfficeInfoOffset + 2, p.begin() + kOfficeInfoOffset + 2 + len);
            classify_office(h);
        } else {
            h.encryption = EncryptionKind::jet_rc4;
        }
    }

    if (is_office(h.encryption)) {
        // The password keys the encryption; the field at 0x42 is not used.
        h.password_protected = true;
        // The password stays empty although password_protected is set, which is why check_password
        // tests is_office before it compares.
        return h;
    }

    std::vector<std::uint8_t> pwd(p.begin() + kPasswordOffset, p.begin() + kPasswordOffset + l.password_size);
    if (h.format.jet3()) {
        std::size_t n = pwd.size();
        while (n > 0 && pwd[n - 1] == 0) --n;
        // Stored in the database's code page; kept as one unit per byte for comparison after conversion.
        std::string text = code_page_to_utf8(Bytes(pwd.data(), n), h.code_page);
        h.password = utf8_to_utf16(text);
    } else {
        // The whole days of the creation date, as four little-endian bytes, are repeated over the
        // field. A date of 36000.75 gives 36000, or 0x8CA0, so the bytes are XORed with A0 8C 00
        // 00, A0 8C and so on. The date must have been read from the unmasked page by now.
        std::uint32_t mask = static_cast<std::uint32_t>(truncate_date(h.creation_date));
        for (std::size_t i = 0; i < pwd.size(); ++i) pwd[i] ^= static_cast<std::uint8_t>(mask >> (8 * (i % 4)));
        std::u16string s;
        // Trailing zero units can be recognised as padding only after the date mask is off, so
        // they are trimmed from the decoded string.
        for (std::size_t i = 0; i + 1 < pwd.size(); i += 2) s.push_back(static_cast<char16_t>(le16(pwd, i)));
        while (!s.empty() && s.back() == 0) s.pop_back();
        h.password = std::move(s);
    }
    h.password_protected = !h.password.empty();
    return h;
}

bool password_matches(const Header& header, std::string_view given_utf8) {
    if (!header.password_protected) return true;
    // Both sides are UTF-16, for Jet3 files too, and the comparison is exact, including case.
    return utf8_to_utf16(given_utf8) == header.password;
}

Status check_password(const Header& header, std::string_view given_utf8, bool password_given) {
    // For the Office kinds, ok means only that there was no stored password to compare; it does
    // not confirm the given one.
    if (!header.password_protected || is_office(header.encryption)) return ok_status();
    if (!password_given) return make_error(Errc::wrong_password, "the database is protected by a password; none was given");
    if (!password_matches(header, given_utf8)) return make_error(Errc::wrong_password, "the password is not correct");
    return ok_status();
}

}  // namespace ordovane::engine
