// The encryption information at 0x299 of page 0: which schemes are recognised, which are refused and how, and
// ECMA Standard encryption (no Access sample exists) against values from an independent implementation of the
// published key derivation.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/crypto/digest.h"
#include "engine/crypto/office_codec.h"
#include "engine/crypto/office_encryption_info.h"
#include "engine/page_source.h"
#include "tests/engine/crypto_corpus_files.h"

namespace ordovane::engine::crypto {
namespace {

using ByteVector = std::vector<std::uint8_t>;

constexpr std::size_t kPageSize = 4096;
constexpr std::uint8_t kKey[4] = {0x5A, 0x13, 0xC4, 0x7E};

ByteVector from_hex(std::string_view hex) {
    ByteVector out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

void put32(ByteVector& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

void put_utf16(ByteVector& v, std::string_view ascii) {
    for (char c : ascii) v.push_back(static_cast<std::uint8_t>(c)), v.push_back(0);
    v.push_back(0), v.push_back(0);
}

// The fields of a CryptoAPI-style blob (RC4 CryptoAPI, Standard, non-standard).
struct CryptoApiBlob {
    std::uint16_t major = 4, minor = 2;
    std::uint32_t flags = 0x24;  // CryptoAPI | AES
    std::uint32_t algorithm = 0x660E;
    std::uint32_t hash = 0x8004;
    std::uint32_t key_bits = 128;
    std::string provider = "Microsoft Enhanced RSA and AES Cryptographic Provider";
    std::uint32_t salt_size = 16;
    ByteVector encrypted_verifier = ByteVector(16);
    ByteVector encrypted_verifier_hash = ByteVector(32);

    ByteVector bytes() const {
        ByteVector header;
        put32(header, flags);
        put32(header, 0);  // extra size
        put32(header, algorithm);
        put32(header, hash);
        put32(header, key_bits);
        put32(header, 0x18);  // provider type
        put32(header, 0);
        put32(header, 0);
        put_utf16(header, provider);
        ByteVector b = {static_cast<std::uint8_t>(major), 0, static_cast<std::uint8_t>(minor), 0};
        put32(b, flags);
        put32(b, static_cast<std::uint32_t>(header.size()));
        b.insert(b.end(), header.begin(), header.end());
        put32(b, salt_size);
        for (std::uint8_t i = 0x10; i < 0x20; ++i) b.push_back(i);
        b.insert(b.end(), encrypted_verifier.begin(), encrypted_verifier.end());
        put32(b, 20);
        b.insert(b.end(), encrypted_verifier_hash.begin(), encrypted_verifier_hash.end());
        return b;
    }
};

// An unmasked ACE page 0 carrying `blob` at 0x299 (with its length before it).
ByteVector page0_with(const ByteVector& blob, std::uint8_t version = 0x03, std::size_t stated_length = 0) {
    ByteVector page(kPageSize, 0);
    page[0x14] = version;
    std::copy(std::begin(kKey), std::end(kKey), page.begin() + 0x3E);
    const std::size_t length = stated_length != 0 ? stated_length : blob.size();
    page[0x299] = static_cast<std::uint8_t>(length);
    page[0x29A] = static_cast<std::uint8_t>(length >> 8);
    std::copy(blob.begin(), blob.end(), page.begin() + 0x29B);
    return page;
}

// --- ECMA Standard known answers -------------------------------------------------------------------------------

// Produced by an independent script for salt 10..1F, verifier A0..AF, key 5A 13 C4 7E and the password below:
// the encrypted verifier and hash, and page 7 of the pattern page encrypted.
struct StandardCase {
    std::uint32_t key_bits;
    std::uint32_t algorithm;
    const char* encrypted_verifier;
    const char* encrypted_verifier_hash;
    const char* page7_first32;
    const char* page7_sha256;
};

const StandardCase kStandardCases[] = {
    {128, 0x660E, "705c93711437ef67bcdd4c1050072ccd",
     "76d094bbeb13cd7a22c5007935a198b0a60812af3e567d1a15dcd0ff8a72aaf3",
     "7d882d14e5e5191fe2713c520ab3c97188f6f938bbe809940a0f3b13fd1b79f0",
     "36112e9f72fae156fcca998f8d9eddf0f8b4c5c4ec89fde8fd03aec903fae9f0"},
    {256, 0x6610, "79eaa92f84764454f781568eed0e97cb",
     "0c0ef70e3a34cca8ddda726aac5f0c81b868cc5cb53050c315824865073e9117",
     "fb4e31952e91056c598b20b81e1054cc6a548f31fffda86431708e2bbb018c3a",
     "4afe209accd85f9895d8cc70806d10842b7f3a823a5b5c8ff79507c9173ad264"},
};

const char* const kStandardPassword = "Standard-\xC3\x9Cn\xC3\xAF";  // "Standard-Ünï"

ByteVector pattern_page() {
    ByteVector page(kPageSize);
    page[0] = 0x02;
    page[1] = 0x01;
    for (std::size_t i = 2; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return page;
}

class StandardKnownAnswer : public ::testing::TestWithParam<StandardCase> {
protected:
    ByteVector page0() const {
        CryptoApiBlob blob;
        blob.key_bits = GetParam().key_bits;
        blob.algorithm = GetParam().algorithm;
        blob.encrypted_verifier = from_hex(GetParam().encrypted_verifier);
        blob.encrypted_verifier_hash = from_hex(GetParam().encrypted_verifier_hash);
        return page0_with(blob.bytes());
    }
};

TEST_P(StandardKnownAnswer, VerifiesAndEncryptsLikeTheReference) {
    auto info = read_office_encryption_info(page0(), kPageSize);
    ASSERT_TRUE(info.ok()) << info.error().message;
    EXPECT_EQ(info->kind, EncryptionKind::office_standard);

    auto wrong = open_office_codec(page0(), kPageSize, "Standard-Uni");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().code, Errc::wrong_password);

    auto codec = open_office_codec(page0(), kPageSize, kStandardPassword);
    ASSERT_TRUE(codec.ok()) << codec.error().message;
    auto page = pattern_page();
    ASSERT_TRUE((*codec)->encode(7, page).ok());
    EXPECT_EQ(ByteVector(page.begin(), page.begin() + 32), from_hex(GetParam().page7_first32));
    auto digest = Digest(HashAlgorithm::sha256).of({page});
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(ByteVector(digest->data(), digest->data() + digest->size()), from_hex(GetParam().page7_sha256));
    ASSERT_TRUE((*codec)->decode(7, page).ok());
    EXPECT_EQ(page, pattern_page());
}

INSTANTIATE_TEST_SUITE_P(Aes, StandardKnownAnswer, ::testing::ValuesIn(kStandardCases),
                         [](const auto& info) { return "Aes" + std::to_string(info.param.key_bits); });

// --- CryptoAPI-style headers: recognised, refused, damaged ---------------------------------------------------

struct HeaderCase {
    const char* name;
    CryptoApiBlob blob;
    std::uint8_t version_byte;
    std::size_t stated_length;  // 0: the blob's own
    bool ok;
    Errc error;                            // when !ok
    EncryptionKind kind;                   // when ok
    std::uint32_t key_bits;                // when ok
};

CryptoApiBlob rc4(std::uint32_t key_bits, std::string provider) {
    CryptoApiBlob b;
    b.flags = 0x04;
    b.algorithm = 0x6801;
    b.key_bits = key_bits;
    b.provider = std::move(provider);
    b.encrypted_verifier_hash = ByteVector(20);
    return b;
}

CryptoApiBlob with(CryptoApiBlob b, auto change) {
    change(b);
    return b;
}

const HeaderCase kHeaderCases[] = {
    {"Standard", CryptoApiBlob{}, 0x03, 0, true, {}, EncryptionKind::office_standard, 128},
    {"NonStandard", with(CryptoApiBlob{}, [](auto& b) { b.flags = 0x0C, b.algorithm = 0x6610, b.key_bits = 256; }),
     0x03, 0, true, {}, EncryptionKind::office_nonstandard, 256},
    {"Rc4Stated", rc4(128, "Microsoft Base Cryptographic Provider v1.0"), 0x02, 0, true, {},
     EncryptionKind::office_rc4_cryptoapi, 128},
    {"Rc4BaseDefault", rc4(0, "Microsoft Base Cryptographic Provider v1.0"), 0x02, 0, true, {},
     EncryptionKind::office_rc4_cryptoapi, 40},
    {"Rc4NoProviderDefault", rc4(0, ""), 0x02, 0, true, {}, EncryptionKind::office_rc4_cryptoapi, 40},
    {"Rc4StrongDefault", rc4(0, "Microsoft Strong Cryptographic Provider"), 0x02, 0, true, {},
     EncryptionKind::office_rc4_cryptoapi, 128},
    {"Rc4ImpliedByFlags", with(rc4(0, ""), [](auto& b) { b.algorithm = 0; }), 0x02, 0, true, {},
     EncryptionKind::office_rc4_cryptoapi, 40},
    {"Rc4KeyTooLong", rc4(256, ""), 0x02, 0, false, Errc::unsupported, {}, 0},
    {"Rc4KeyNotBytes", rc4(44, ""), 0x02, 0, false, Errc::unsupported, {}, 0},
    {"OfficeBinaryRc4", with(CryptoApiBlob{}, [](auto& b) { b.major = 1, b.minor = 1; }), 0x03, 0, false,
     Errc::unsupported, {}, 0},
    {"Extensible", with(CryptoApiBlob{}, [](auto& b) { b.minor = 3; }), 0x03, 0, false, Errc::unsupported, {}, 0},
    {"UnknownVersion", with(CryptoApiBlob{}, [](auto& b) { b.major = 5; }), 0x03, 0, false, Errc::unsupported, {},
     0},
    {"NoCryptoApiFlag", with(CryptoApiBlob{}, [](auto& b) { b.flags = 0x20; }), 0x03, 0, false, Errc::unsupported,
     {}, 0},
    {"UnknownAlgorithm", with(CryptoApiBlob{}, [](auto& b) { b.algorithm = 0x6603; }), 0x03, 0, false,
     Errc::unsupported, {}, 0},
    {"Sha256Hash", with(CryptoApiBlob{}, [](auto& b) { b.hash = 0x800C; }), 0x03, 0, false, Errc::unsupported, {},
     0},
    {"ExternalProvider", with(CryptoApiBlob{}, [](auto& b) { b.flags = 0x14, b.algorithm = 0; }), 0x03, 0, false,
     Errc::unsupported, {}, 0},
    {"AesSizeMismatch", with(CryptoApiBlob{}, [](auto& b) { b.key_bits = 192; }), 0x03, 0, false, Errc::damaged, {},
     0},
    {"SaltSize", with(CryptoApiBlob{}, [](auto& b) { b.salt_size = 20; }), 0x03, 0, false, Errc::damaged, {}, 0},
    {"CutShort", CryptoApiBlob{}, 0x03, 60, false, Errc::damaged, {}, 0},
    {"LengthBeyondPage", CryptoApiBlob{}, 0x03, kPageSize, false, Errc::damaged, {}, 0},
    {"JetFile", CryptoApiBlob{}, 0x01, 0, false, Errc::unsupported, {}, 0},
};

class CryptoApiHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(CryptoApiHeaders, AreRecognisedOrRefused) {
    const auto& c = GetParam();
    auto info = read_office_encryption_info(page0_with(c.blob.bytes(), c.version_byte, c.stated_length), kPageSize);
    ASSERT_EQ(info.ok(), c.ok) << (info.ok() ? std::string("accepted") : info.error().message);
    if (c.ok) {
        EXPECT_EQ(info->kind, c.kind);
        ASSERT_TRUE(info->cryptoapi.has_value());
        EXPECT_EQ(info->cryptoapi->key_bits, c.key_bits);
    } else {
        EXPECT_EQ(info.error().code, c.error) << info.error().message;
        // Opening a codec reports the same refusal, before looking at any password.
        auto codec = open_office_codec(page0_with(c.blob.bytes(), c.version_byte, c.stated_length), kPageSize, "x");
        ASSERT_FALSE(codec.ok());
        EXPECT_EQ(codec.error().code, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CryptoApiHeaders, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OfficeEncryptionInfo, RefusesAFileWithoutAKey) {
    auto page = page0_with(CryptoApiBlob{}.bytes());
    std::fill_n(page.begin() + 0x3E, 4, 0);
    auto info = read_office_encryption_info(page, kPageSize);
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error().code, Errc::unsupported);
}

// --- Agile descriptors -------------------------------------------------------------------------------------------

// The XML of a real Agile file (AES-128, SHA-1), to be changed by the cases below.
std::string agile_xml() {
    auto source = PageSource::open(corpus_path("jackcess-encrypt/db2007-enc.accdb"));
    EXPECT_TRUE(source.ok());
    if (!source.ok()) return {};
    const Bytes page0 = (*source)->unmasked_header_page();
    const std::size_t length = le16(page0, 0x299);
    return std::string(page0.begin() + 0x29B + 8, page0.begin() + 0x29B + static_cast<std::ptrdiff_t>(length));
}

ByteVector agile_blob(const std::string& xml, std::uint32_t reserved = 0x40) {
    ByteVector b = {4, 0, 4, 0};
    put32(b, reserved);
    b.insert(b.end(), xml.begin(), xml.end());
    return b;
}

std::string replaced(std::string s, std::string_view what, std::string_view by) {
    const auto at = s.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) s.replace(at, what.size(), by);
    return s;
}

struct AgileCase {
    const char* name;
    const char* what;  // replaced in the XML (first occurrence)
    const char* by;
    Errc error;
};

const AgileCase kAgileCases[] = {
    {"TripleDes", "cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"3DES\"", Errc::unsupported},
    {"CfbChaining", "cipherChaining=\"ChainingModeCBC\"", "cipherChaining=\"ChainingModeCFB\"", Errc::unsupported},
    {"Md5", "hashAlgorithm=\"SHA1\"", "hashAlgorithm=\"MD5\"", Errc::unsupported},
    {"CertificateOnly", "keyEncryptor/password\"><p:", "keyEncryptor/certificate\"><p:", Errc::unsupported},
    {"NoKeyData", "<keyData ", "<keyDatum ", Errc::damaged},
    {"HashSizeMismatch", "hashSize=\"20\"", "hashSize=\"32\"", Errc::damaged},
    {"SaltSizeMismatch", "saltSize=\"16\"", "saltSize=\"17\"", Errc::damaged},
    {"KeyBits", "keyBits=\"128\"", "keyBits=\"100\"", Errc::damaged},
    {"NotANumber", "blockSize=\"16\"", "blockSize=\"16x\"", Errc::damaged},
    {"BadBase64", "saltValue=\"", "saltValue=\"*", Errc::damaged},
    {"MissingAttribute", "spinCount=\"100000\"", "", Errc::damaged},
    {"SpinCountHuge", "spinCount=\"100000\"", "spinCount=\"4000000000\"", Errc::damaged},
    {"Unterminated", "/></keyEncryptor>", "", Errc::damaged},
    {"Doctype", "<encryption ", "<!DOCTYPE x [<!ENTITY a \"b\">]><encryption ", Errc::damaged},
};

class AgileDescriptors : public ::testing::TestWithParam<AgileCase> {};

TEST_P(AgileDescriptors, AreRefusedClearly) {
    const auto& c = GetParam();
    auto info = read_office_encryption_info(page0_with(agile_blob(replaced(agile_xml(), c.what, c.by))), kPageSize);
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error().code, c.error) << info.error().message;
}

INSTANTIATE_TEST_SUITE_P(Cases, AgileDescriptors, ::testing::ValuesIn(kAgileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AgileDescriptor, RefusesAnUnexpectedReservedValue) {
    auto info = read_office_encryption_info(page0_with(agile_blob(agile_xml(), 0x41)), kPageSize);
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error().code, Errc::damaged);
}

TEST(AgileDescriptor, NotesADataIntegrityElement) {
    const std::string xml = agile_xml();
    auto plain = read_office_encryption_info(page0_with(agile_blob(xml)), kPageSize);
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    EXPECT_FALSE(plain->agile->has_data_integrity);
    const std::string with_integrity = replaced(
        xml, "<keyEncryptors>", "<dataIntegrity encryptedHmacKey=\"AAAA\" encryptedHmacValue=\"AAAA\"/><keyEncryptors>");
    auto marked = read_office_encryption_info(page0_with(agile_blob(with_integrity)), kPageSize);
    ASSERT_TRUE(marked.ok()) << marked.error().message;
    EXPECT_TRUE(marked->agile->has_data_integrity);
}

TEST(AgileDescriptor, ReadsEntitiesAndOtherPrefixes) {
    // The same descriptor with another prefix for the password namespace and an escaped attribute value.
    std::string xml = replaced(agile_xml(), "<p:encryptedKey", "<pw:encryptedKey");
    xml = replaced(xml, "xmlns:p=", "xmlns:p=\"urn:unrelated\" xmlns:pw=");
    xml = replaced(xml, "cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"&#65;E&#x53;\"");
    auto info = read_office_encryption_info(page0_with(agile_blob(xml)), kPageSize);
    ASSERT_TRUE(info.ok()) << info.error().message;
    EXPECT_EQ(info->agile->password_key.spin_count, 100000u);
    EXPECT_EQ(info->agile->key_data.key_bits, 128u);
}

}  // namespace
}  // namespace ordovane::engine::crypto
