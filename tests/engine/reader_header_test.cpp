// Header page, version table, RC4, encryption kinds and the database password policy.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "engine/structure/header.h"
#include "engine/page_source.h"
#include "engine/rc4.h"
#include "engine/value_text.h"
#include "reader_fixture.h"

namespace ordovane::engine {
namespace {

using testing::corpus_dir;
using testing::SyntheticFile;

// Copies the characters without a terminator. A plain C string passed in ends at its first NUL, so
// binary data with zero bytes cannot come through here that way.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Each case encrypts in place, compares with the expected cipher bytes, then applies the same key
// again. The second step restores the plaintext because RC4 XORs the data with a key stream and
// each rc4_apply call starts that stream from its beginning.
TEST(Rc4, KnownAnswers) {
    struct Case {
        const char* key;
        const char* plain;
        std::vector<std::uint8_t> cipher;
    };
    const Case cases[] = {
        {"Key", "Plaintext", {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}},
        {"Wiki", "pedia", {0x10, 0x21, 0xBF, 0x04, 0x20}},
        {"Secret", "Attack at dawn", {0x45, 0xA0, 0x1F, 0x64, 0x5F, 0xC3, 0x5B, 0x38, 0x35, 0x52, 0x54, 0x4B, 0x9B, 0xF5}},
    };
    for (const auto& c : cases) {
        auto data = bytes_of(c.plain);
        rc4_apply(bytes_of(c.key), data);
        EXPECT_EQ(data, c.cipher) << c.key;
        rc4_apply(bytes_of(c.key), data);  // the same operation decrypts
        EXPECT_EQ(data, bytes_of(c.plain)) << c.key;
    }
}

// The 14 bytes are encrypted once in one call and once split 5 + 9. Were the key stream restarted
// at the second call, the last nine bytes would differ from the one-call result.
TEST(Rc4, StreamContinuesAcrossCalls) {
    auto whole = bytes_of("Attack at dawn");
    rc4_apply(bytes_of("Secret"), whole);
    auto parts = bytes_of("Attack at dawn");
    // One object serves both pieces because it carries the stream position from one apply to the
    // next; calling rc4_apply twice would start over.
    Rc4 rc4(bytes_of("Secret"));
    rc4.apply(MutableBytes(parts).first(5));
    rc4.apply(MutableBytes(parts).subspan(5));
    EXPECT_EQ(parts, whole);
}

// Bytes 0x00 to 0x06 each map to a version; 0x07 and 0xFF must give no version rather than a
// nearest match. Only the first version uses 2048-byte pages, the rest 4096.
TEST(Format, VersionBytes) {
    struct Case {
        std::uint8_t byte;
        std::optional<Version> version;
        // Zero in the rows without a version, where it is not compared.
        std::uint32_t page_size;
    };
    const Case cases[] = {
        {0x00, Version::jet3, 2048}, {0x01, Version::jet4, 4096}, {0x02, Version::ace12, 4096},
        {0x03, Version::ace14, 4096}, {0x04, Version::ace15, 4096}, {0x05, Version::ace16, 4096},
        {0x06, Version::ace17, 4096}, {0x07, std::nullopt, 0},       {0xFF, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto v = version_from_byte(c.byte);
        EXPECT_EQ(v, c.version) << int(c.byte);
        // format_for needs a real version, so the page size is checked only where the lookup gave
        // one.
        if (v) {
            EXPECT_EQ(format_for(*v).page_size(), c.page_size);
        }
    }
}

// Starts from a valid Jet4 header and breaks one thing per case, so the error code can be traced
// to that change. The codes separate files that are something else, files that are recognised but
// not handled, and files that are cut off.
TEST(Header, RejectsWhatIsNotAnAccessHeader) {
    struct Case {
        const char* name;
        // Takes the vector itself, not a view, because some cases shorten the page as well as
        // change bytes in it.
        std::function<void(std::vector<std::uint8_t>&)> spoil;
        Errc expected;
    };
    // The two short cases differ in what is left: 0x10 bytes end before the version byte at 0x14,
    // so the file cannot be recognised, while 1000 bytes keep an intact signature and version but
    // fall short of the 4096-byte page.
    const Case cases[] = {
        {"wrong magic", [](auto& b) { b[1] = 0x02; }, Errc::not_access},
        {"other engine", [](auto& b) { std::memcpy(b.data() + 4, "Standard XYZ DB", 15); }, Errc::not_access},
        {"money file", [](auto& b) { std::memcpy(b.data() + 4, "MSISAM Database", 15); }, Errc::unsupported},
        {"unknown version", [](auto& b) { b[0x14] = 0x09; }, Errc::unsupported},
        {"short", [](auto& b) { b.resize(0x10); }, Errc::not_access},
        {"half a page", [](auto& b) { b.resize(1000); }, Errc::damaged},
    };
    for (const auto& c : cases) {
        SyntheticFile f(Version::jet4, 1);
        // Copied without the header mask that write() applies. That does no harm here, since the
        // bytes the cases change lie below 0x18, which masking leaves alone.
        std::vector<std::uint8_t> page(f.page(0).begin(), f.page(0).end());
        c.spoil(page);
        auto h = parse_header(page);
        ASSERT_FALSE(h.ok()) << c.name;
        EXPECT_EQ(h.error().code, c.expected) << c.name;
    }
}

// Stores a Jet4 password as Access does: UTF-16LE, XOR'd with the truncated creation date.
void store_jet4_password(SyntheticFile& f, const std::u16string& pwd, double created) {
    auto p0 = f.page(0);
    // The date is stored as the bit pattern of the double, low byte first.
    std::uint64_t bits = std::bit_cast<std::uint64_t>(created);
    for (int i = 0; i < 8; ++i) p0[kCreationDateOffset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    // Truncation drops the time of day: 44561.73 gives 44561, or 0xAE11, so the mask bytes are 11
    // AE 00 00.
    auto mask = static_cast<std::uint32_t>(static_cast<std::int32_t>(created));
    // Covers the whole 40-byte field, 20 UTF-16 units. Units past the password's end are zero but
    // are XOR'd too, so the padding is stored as the bare mask bytes; a longer password would be
    // cut at 20 units.
    for (std::size_t i = 0; i < 40; ++i) {
        std::uint8_t b = 0;
        if (i / 2 < pwd.size()) b = static_cast<std::uint8_t>(pwd[i / 2] >> (8 * (i % 2)));
        // The four mask bytes repeat every two characters. With the date above, 's' (73 00) is
        // stored as 62 AE, and the next character meets the two zero bytes and is stored as it is.
        p0[kPasswordOffset + i] = b ^ static_cast<std::uint8_t>(mask >> (8 * (i % 4)));
    }
}

// A database password alone does not mean encrypted pages: the header reports protection and
// encryption separately, and check_password decides on the header alone.
TEST(Header, PasswordPolicyJet4) {
    SyntheticFile f(Version::jet4, 3);
    store_jet4_password(f, u"s3cret ", 44561.73);  // a trailing blank is part of the password
    auto src = PageSource::open(f.write());
    ASSERT_TRUE(src.ok()) << src.error().message;
    const Header& h = (*src)->header();
    EXPECT_TRUE(h.password_protected);
    EXPECT_EQ(h.encryption, EncryptionKind::none);
    struct Case {
        std::optional<std::string> given;
        bool ok;
    };
    // The near misses pin an exact comparison: no trimming or adding of blanks and no case
    // folding. No password and an empty one both fail on a protected file.
    const Case cases[] = {{std::nullopt, false}, {"", false},        {"s3cret ", true},
                          {"s3cret", false},     {"S3cret ", false}, {"s3cret  ", false}};
    for (const auto& c : cases) {
        // The third argument tells a missing password from an empty one, since both reach the
        // function as an empty string.
        Status s = check_password(h, c.given.value_or(""), c.given.has_value());
        EXPECT_EQ(s.ok(), c.ok) << (c.given ? "'" + *c.given + "'" : "none");
        if (!s.ok()) {
            EXPECT_EQ(s.error().code, Errc::wrong_password);
            // The message must not repeat the password that was tried. The empty string is left
            // out because find("") succeeds at position 0 in every message.
            if (c.given && !c.given->empty()) {
                EXPECT_EQ(s.error().message.find(*c.given), std::string::npos);
            }
        }
    }
}

TEST(Header, PasswordPolicyJet3PlainAndUnprotected) {
    SyntheticFile f(Version::jet3, 3);
    const char pwd[] = "Zugang \xE4";  // Windows-1252 a-umlaut
    // Copies the eight characters without the terminator; the rest of the field is already zero.
    // Jet3 has no date mask on the password, so writing the plain code page bytes is enough.
    std::memcpy(f.page(0).data() + kPasswordOffset, pwd, sizeof pwd - 1);
    auto src = PageSource::open(f.write());
    ASSERT_TRUE(src.ok()) << src.error().message;
    EXPECT_TRUE((*src)->header().password_protected);
    // The caller's password is UTF-8 while the file holds the single byte E4, so the match depends
    // on converting between them with the header's code page. The next check shows that the umlaut
    // is not folded to a plain letter.
    EXPECT_TRUE(check_password((*src)->header(), "Zugang \xC3\xA4", true).ok());
    EXPECT_FALSE(check_password((*src)->header(), "Zugang a", true).ok());

    // The password field stays all zero here, which is what marks a file as unprotected.
    SyntheticFile plain(Version::jet3, 3);
    auto open = PageSource::open(plain.write());
    ASSERT_TRUE(open.ok());
    EXPECT_FALSE((*open)->header().password_protected);
    // A password given for an unprotected file is ignored.
    EXPECT_TRUE(check_password((*open)->header(), "anything", true).ok());
    EXPECT_TRUE(check_password((*open)->header(), "", false).ok());
}

// Runs the same checks over real files from the corpus directory, which the ORDOVANE_CORPUS_DIR
// environment variable can override. An absent file fails the test instead of skipping it.
TEST(Header, CorpusFiles) {
    struct Case {
        const char* file;
        Version version;
        EncryptionKind encryption;
        // The trailing underscore is needed because the bare word is a C++ keyword.
        bool protected_;
        std::uint32_t pages;
    };
    const Case cases[] = {
        {"mdbtestdata/nwind.mdb", Version::jet3, EncryptionKind::none, false, 1466},
        {"mdb-reader/V2003/test.mdb", Version::jet4, EncryptionKind::none, false, 772},
        {"mdb-reader/V2007/test.accdb", Version::ace12, EncryptionKind::none, false, 104},
        {"mdb-reader/V2010/test.accdb", Version::ace14, EncryptionKind::none, false, 109},
        {"mdb-reader/V2016/bigint.accdb", Version::ace16, EncryptionKind::none, false, 125},
        {"mdb-reader/password/V2000_with-password.mdb", Version::jet4, EncryptionKind::none, true, 82},
        {"jackcess-encrypt/db97-enc.mdb", Version::jet3, EncryptionKind::jet_rc4, false, 44},
        {"jackcess-encrypt/db-enc.mdb", Version::jet4, EncryptionKind::jet_rc4, false, 29},
        {"jackcess-encrypt/db2007-oldenc.accdb", Version::ace12, EncryptionKind::office_rc4_cryptoapi, true, 106},
        {"jackcess-encrypt/db2013-enc.accdb", Version::ace14, EncryptionKind::office_agile, true, 95},
        {"jackcess-encrypt/db-nonstandard.accdb", Version::ace14, EncryptionKind::office_nonstandard, true, 108},
        // Named "agile" by its source, but its header is RC4 CryptoAPI (version 4.2, algorithm 0x6801).
        {"mdb-reader/encryption/office-agile-4.2.accdb", Version::ace14, EncryptionKind::office_rc4_cryptoapi, true, 77},
    };
    for (const auto& c : cases) {
        auto src = PageSource::open(corpus_dir() / c.file);
        ASSERT_TRUE(src.ok()) << c.file << ": " << src.error().message;
        const Header& h = (*src)->header();
        EXPECT_EQ(h.format.version, c.version) << c.file;
        EXPECT_EQ(h.encryption, c.encryption) << c.file;
        EXPECT_EQ(h.password_protected, c.protected_) << c.file;
        EXPECT_EQ((*src)->page_count(), c.pages) << c.file;
        EXPECT_EQ(h.code_page, 1252) << c.file;
        // Page 0 comes back as stored; the unmasked copy differs only in the masked area.
        std::vector<std::uint8_t> p0((*src)->page_size());
        // Asked of all files, the Office-encrypted ones included: page 0 stays readable while the
        // others are locked.
        ASSERT_TRUE((*src)->read(0, p0).ok());
        EXPECT_TRUE(std::equal(p0.begin(), p0.end(), (*src)->raw_header_page().begin())) << c.file;
        EXPECT_TRUE(std::equal(p0.begin(), p0.begin() + 0x18, (*src)->unmasked_header_page().begin())) << c.file;
        // After decoding, page 2 is the catalog's definition, unless Office encryption still locks it.
        std::vector<std::uint8_t> p2((*src)->page_size());
        Status s = (*src)->read(2, p2);
        // Opening such a file succeeds, so its header can still be inspected; the refusal comes at
        // the first read of an encrypted page, and its message has to name the kind of encryption
        // found.
        if (is_office(c.encryption)) {
            EXPECT_TRUE((*src)->locked());
            ASSERT_FALSE(s.ok());
            EXPECT_EQ(s.error().code, Errc::unsupported);
            EXPECT_NE(s.error().message.find(encryption_name(c.encryption)), std::string::npos);
        } else {
            ASSERT_TRUE(s.ok()) << c.file;
            // For the jet_rc4 files these two bytes also show that the page was decrypted with the
            // right key.
            EXPECT_EQ(p2[0], 0x02) << c.file;
            EXPECT_EQ(p2[1], 0x01) << c.file;
        }
    }
}

TEST(PageSource, RefusesTruncatedAndOddFiles) {
    SyntheticFile f(Version::jet4, 4);
    const auto& path = f.write();
    // Leaves 12388 bytes, three pages and a fragment. A size that is no whole number of pages is
    // refused at open, before a page is read.
    std::filesystem::resize_file(path, 4096 * 3 + 100);
    auto src = PageSource::open(path);
    ASSERT_FALSE(src.ok());
    EXPECT_EQ(src.error().code, Errc::damaged);

    auto dir = PageSource::open(std::filesystem::temp_directory_path());
    ASSERT_FALSE(dir.ok());
    EXPECT_EQ(dir.error().code, Errc::not_access);

    auto missing = PageSource::open(std::filesystem::temp_directory_path() / "ordovane-no-such-file.mdb");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, Errc::not_found);

    SyntheticFile g(Version::jet4, 3);
    auto ok = PageSource::open(g.write());
    ASSERT_TRUE(ok.ok());
    std::vector<std::uint8_t> page(4096);
    // Three pages are numbered 0 to 2, so 3 is the first number past the end and catches an
    // off-by-one in the bounds check.
    Status beyond = (*ok)->read(3, page);
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error().code, Errc::damaged);
}

TEST(PageSource, JetRc4DecodesPerPage) {
    SyntheticFile f(Version::jet4, 3);
    const std::array<std::uint8_t, 4> key{0x12, 0x34, 0x56, 0x78};
    // A non-zero key in this field is what makes the header report jet_rc4. It has to be in place
    // before write(), which masks it along with the rest of the header area.
    std::memcpy(f.page(0).data() + kEncodingKeyOffset, key.data(), 4);
    f.data_page(2, 7, {{1, 2, 3, 4}});
    // Taken before encoding, which overwrites the page in place.
    std::vector<std::uint8_t> plain(f.page(2).begin(), f.page(2).end());
    JetRc4Codec codec(key);
    // The page number takes part in the encoding, so it must be the number the page is later read
    // under.
    ASSERT_TRUE(codec.encode(2, f.page(2)).ok());
    // Guards against an encode and decode that both do nothing, which would pass the final
    // comparison.
    EXPECT_NE(std::vector<std::uint8_t>(f.page(2).begin(), f.page(2).end()), plain);
    auto src = PageSource::open(f.write());
    ASSERT_TRUE(src.ok());
    EXPECT_EQ((*src)->header().encryption, EncryptionKind::jet_rc4);
    std::vector<std::uint8_t> page(4096);
    ASSERT_TRUE((*src)->read(2, page).ok());
    EXPECT_EQ(page, plain);
}

}  // namespace
}  // namespace ordovane::engine
