// Plain copies of encrypted databases: page 0 loses every mark of the encryption and nothing else, every other
// page is the decrypted page, and the copy opens as an unencrypted database.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "engine/crypto/codec_factory.h"
#include "engine/crypto/decrypted_copy.h"
#include "engine/crypto/plain_header.h"
#include "engine/database.h"
#include "engine/structure/header.h"
#include "engine/page_source.h"
#include "tests/engine/crypto_corpus_files.h"

namespace ordovane::engine::crypto {
namespace {

using ByteVector = std::vector<std::uint8_t>;

std::unique_ptr<PageSource> open_source(const char* path) {
    auto source = PageSource::open(corpus_path(path));
    EXPECT_TRUE(source.ok()) << path << ": " << (source.ok() ? "" : source.error().message);
    return source.ok() ? std::move(*source) : nullptr;
}

// The copy as one buffer.
Result<ByteVector> decrypted_copy(const PageSource& source) {
    ByteVector copy;
    auto status = write_decrypted_pages(source, [&](std::uint32_t n, Bytes page) -> Status {
        EXPECT_EQ(copy.size(), std::size_t{n} * source.page_size()) << "pages out of order";
        copy.insert(copy.end(), page.begin(), page.end());
        return ok_status();
    });
    if (!status) return status.error();
    return copy;
}

ByteVector unmasked(Bytes raw, const Format& format) {
    ByteVector page(raw.begin(), raw.begin() + format.page_size());
    apply_header_mask(*format.layout, page);
    return page;
}

class DecryptedCopy : public ::testing::TestWithParam<EncryptedFile> {};

TEST_P(DecryptedCopy, IsThePlainDatabase) {
    auto source = open_source(GetParam().path);
    ASSERT_TRUE(source);
    ASSERT_TRUE(unlock_office_encryption(*source, GetParam().password).ok());
    auto copy = decrypted_copy(*source);
    ASSERT_TRUE(copy.ok()) << copy.error().message;
    ASSERT_EQ(copy->size(), source->file_size());

    // Page 0: a plain header with the same version, code page, sort order and creation date.
    const std::size_t page_size = source->page_size();
    auto plain = parse_header(Bytes(copy->data(), page_size));
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    EXPECT_EQ(plain->encryption, EncryptionKind::none);
    EXPECT_FALSE(plain->encoded());
    EXPECT_FALSE(plain->password_protected);
    const Header& original = source->header();
    EXPECT_EQ(plain->format.version, original.format.version);
    EXPECT_EQ(plain->code_page, original.code_page);
    EXPECT_EQ(plain->sort_order, original.sort_order);
    EXPECT_EQ(plain->creation_date, original.creation_date);

    // Only the key, the password field and the encryption information differ.
    const ByteVector before = unmasked(source->raw_header_page(), source->format());
    const ByteVector after = unmasked(Bytes(copy->data(), page_size), source->format());
    const std::size_t info_end = kOfficeInfoOffset + 2 + le16(before, kOfficeInfoOffset);
    for (std::size_t i = 0; i < page_size; ++i) {
        const bool marked = (i >= kEncodingKeyOffset && i < kPasswordOffset + 40) ||
                            (i >= kOfficeInfoOffset && i < info_end);
        if (!marked) {
            ASSERT_EQ(after[i], before[i]) << "page 0 changed at " << i;
        } else if (i >= kOfficeInfoOffset) {
            ASSERT_EQ(after[i], 0) << "encryption information left at " << i;
        }
    }

    // Every other page as decrypted.
    ByteVector page(page_size);
    for (std::uint32_t n = 1; n < source->page_count(); ++n) {
        ASSERT_TRUE(source->read(n, page).ok());
        ASSERT_TRUE(std::equal(page.begin(), page.end(), copy->begin() + std::ptrdiff_t(n) * std::ptrdiff_t(page_size)))
            << "page " << n;
    }

    // It opens without a password and shows its catalog.
    const auto file = std::filesystem::path(::testing::TempDir()) /
                      ("decrypted-" + std::to_string(::getpid()) + "-" + corpus_path(GetParam().path).filename().string());
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(copy->data()), static_cast<std::streamsize>(copy->size()));
        ASSERT_TRUE(out.good());
    }
    auto db = Database::open(file);
    std::filesystem::remove(file);
    ASSERT_TRUE(db.ok()) << db.error().message;
    EXPECT_FALSE(db->catalog().empty());
}

INSTANTIATE_TEST_SUITE_P(Files, DecryptedCopy, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<EncryptedFile>& info) {
                             std::string name = std::filesystem::path(info.param.path).stem().string();
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(DecryptedCopy, OfJetEncodedFilesClearsOnlyTheKey) {
    for (const char* path : {"jackcess-encrypt/db-enc.mdb", "jackcess-encrypt/db97-enc.mdb"}) {
        auto source = open_source(path);
        ASSERT_TRUE(source);
        ASSERT_EQ(source->header().encryption, EncryptionKind::jet_rc4);
        auto copy = decrypted_copy(*source);
        ASSERT_TRUE(copy.ok()) << copy.error().message;
        const ByteVector before = unmasked(source->raw_header_page(), source->format());
        const ByteVector after = unmasked(Bytes(copy->data(), source->page_size()), source->format());
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (i >= kEncodingKeyOffset && i < kEncodingKeyOffset + 4) {
                EXPECT_EQ(after[i], 0) << path;
            } else {
                ASSERT_EQ(after[i], before[i]) << path << " at " << i;
            }
        }
        auto plain = parse_header(Bytes(copy->data(), source->page_size()));
        ASSERT_TRUE(plain.ok());
        EXPECT_EQ(plain->encryption, EncryptionKind::none);
        EXPECT_EQ(plain->password_protected, source->header().password_protected);
    }
}

TEST(DecryptedCopy, IsRefusedForPlainAndLockedFiles) {
    struct Case {
        const char* path;
        Errc error;
    };
    for (const Case c : {Case{"mdb-reader/V2010/test.accdb", Errc::refused},
                         Case{"jackcess-encrypt/db2007-oldenc.accdb", Errc::wrong_password}}) {
        auto source = open_source(c.path);
        ASSERT_TRUE(source);
        int writes = 0;
        auto status = write_decrypted_pages(*source, [&](std::uint32_t, Bytes) -> Status {
            ++writes;
            return ok_status();
        });
        ASSERT_FALSE(status.ok()) << c.path;
        EXPECT_EQ(status.error().code, c.error) << c.path;
        EXPECT_EQ(writes, 0) << c.path;
    }
}

TEST(DecryptedCopy, StopsAtTheFirstFailedWrite) {
    auto source = open_source("jackcess-encrypt/db2007-oldenc.accdb");
    ASSERT_TRUE(source);
    ASSERT_TRUE(unlock_office_encryption(*source, "Test123").ok());
    std::uint32_t last = 0;
    auto status = write_decrypted_pages(*source, [&](std::uint32_t n, Bytes) -> Status {
        last = n;
        if (n == 3) return make_error(Errc::io, "disk full");
        return ok_status();
    });
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, Errc::io);
    EXPECT_EQ(last, 3u);
}

}  // namespace
}  // namespace ordovane::engine::crypto
