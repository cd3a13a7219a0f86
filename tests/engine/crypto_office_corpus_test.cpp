// Every Office-encrypted database of the corpus: the scheme is recognised, the password is checked by the file's
// own verifier, pages decrypt to sane Access pages, and re-encryption (also under another page number) is exact.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/crypto/codec_factory.h"
#include "engine/crypto/office_codec.h"
#include "engine/crypto/office_encryption_info.h"
#include "engine/page_source.h"
#include "tests/engine/crypto_corpus_files.h"

namespace ordovane::engine::crypto {
namespace {

// Page types that occur in Access files (0x08 and 0x09 only on dead pages).
bool sane_type(std::uint8_t type) { return type <= 0x05 || type == 0x08 || type == 0x09; }

class OfficeCorpus : public ::testing::TestWithParam<EncryptedFile> {
protected:
    void SetUp() override {
        auto opened = PageSource::open(corpus_path(GetParam().path));
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        source_ = std::move(*opened);
    }

    std::vector<std::uint8_t> raw_page(std::uint32_t n) const {
        std::vector<std::uint8_t> page(source_->page_size());
        auto status = source_->read_raw(n, page);
        EXPECT_TRUE(status.ok()) << status.error().message;
        return page;
    }

    Result<std::shared_ptr<const PageCodec>> open_with(const std::string& password) const {
        return open_office_codec(source_->unmasked_header_page(), source_->page_size(), password);
    }

    std::unique_ptr<PageSource> source_;
};

TEST_P(OfficeCorpus, RecognisesTheScheme) {
    const auto& file = GetParam();
    EXPECT_EQ(source_->header().encryption, file.kind);
    auto info = read_office_encryption_info(source_->unmasked_header_page(), source_->page_size());
    ASSERT_TRUE(info.ok()) << info.error().message;
    EXPECT_EQ(info->kind, file.kind);
    EXPECT_EQ(describe(*info), file.description);
}

TEST_P(OfficeCorpus, RefusesWrongAndEmptyPasswords) {
    const std::string right = GetParam().password;
    for (const std::string& wrong : {std::string(), right + "x", "x" + right, std::string("Zq9#unlikely"),
                                     std::string("PASSWORD")}) {
        auto codec = open_with(wrong);
        ASSERT_FALSE(codec.ok()) << "accepted \"" << wrong << "\"";
        EXPECT_EQ(codec.error().code, Errc::wrong_password);
        if (!wrong.empty()) {
            EXPECT_EQ(codec.error().message.find(wrong), std::string::npos) << "names the password";
        }
    }
}

TEST_P(OfficeCorpus, DecryptsEveryPageAndReencryptsExactly) {
    auto codec = open_with(GetParam().password);
    ASSERT_TRUE(codec.ok()) << codec.error().message;
    const PageCodec& c = **codec;

    std::size_t typed = 0;
    for (std::uint32_t n = 1; n < source_->page_count(); ++n) {
        const auto stored = raw_page(n);
        auto page = stored;
        ASSERT_TRUE(c.decode(n, page).ok());
        if (n == 2) {
            // The catalog's table definition.
            EXPECT_EQ(page[0], 0x02);
            EXPECT_EQ(page[1], 0x01);
        }
        if (n == 1) {
            EXPECT_EQ(page[0], 0x01) << "page 1 holds the global usage maps";
        }
        if (sane_type(page[0]) && (page[0] == 0 || page[1] == 0x01)) ++typed;

        auto again = page;
        ASSERT_TRUE(c.encode(n, again).ok());
        ASSERT_EQ(again, stored) << "page " << n << " does not re-encrypt to its stored bytes";
    }
    // Free pages may decode to anything; live ones are the great majority in these files.
    EXPECT_GE(typed * 10, (source_->page_count() - 1) * 9) << typed << " of " << source_->page_count() - 1;
}

TEST_P(OfficeCorpus, MovesPagesToOtherNumbers) {
    auto codec = open_with(GetParam().password);
    ASSERT_TRUE(codec.ok()) << codec.error().message;
    const PageCodec& c = **codec;
    const std::uint32_t last = source_->page_count() - 1;
    struct Move {
        std::uint32_t from, to;
    };
    for (const Move m : {Move{2, 1}, Move{last, 3}, Move{3, last + 100}, Move{5, 0x00FFFFFF}}) {
        auto plain = raw_page(m.from);
        ASSERT_TRUE(c.decode(m.from, plain).ok());
        auto moved = plain;
        ASSERT_TRUE(c.encode(m.to, moved).ok());
        EXPECT_NE(moved, raw_page(m.from)) << "the page key does not depend on the page number";
        EXPECT_NE(moved, plain);
        ASSERT_TRUE(c.decode(m.to, moved).ok());
        EXPECT_EQ(moved, plain) << m.from << " -> " << m.to;
        // Decoding under the old number gives something else.
        auto wrong = plain;
        ASSERT_TRUE(c.encode(m.to, wrong).ok());
        ASSERT_TRUE(c.decode(m.from, wrong).ok());
        EXPECT_NE(wrong, plain);
    }
}

TEST_P(OfficeCorpus, LeavesTheHeaderPageAlone) {
    auto codec = open_with(GetParam().password);
    ASSERT_TRUE(codec.ok()) << codec.error().message;
    const auto stored = raw_page(0);
    auto page = stored;
    ASSERT_TRUE((*codec)->decode(0, page).ok());
    EXPECT_EQ(page, stored);
    ASSERT_TRUE((*codec)->encode(0, page).ok());
    EXPECT_EQ(page, stored);
}

TEST_P(OfficeCorpus, UnlocksThePageSource) {
    ASSERT_TRUE(source_->locked());
    auto refused = unlock_office_encryption(*source_, "Zq9#unlikely");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, Errc::wrong_password);
    EXPECT_TRUE(source_->locked());

    ASSERT_TRUE(unlock_office_encryption(*source_, GetParam().password).ok());
    EXPECT_FALSE(source_->locked());
    std::vector<std::uint8_t> page(source_->page_size());
    ASSERT_TRUE(source_->read(2, page).ok());
    EXPECT_EQ(page[0], 0x02);
    EXPECT_EQ(page[1], 0x01);
}

INSTANTIATE_TEST_SUITE_P(Files, OfficeCorpus, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<EncryptedFile>& info) {
                             std::string name = std::filesystem::path(info.param.path).stem().string();
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(OfficeUnlock, LeavesFilesWithoutOfficeEncryptionAlone) {
    for (const char* path : {"mdb-reader/V2010/test.accdb", "jackcess-encrypt/db-enc.mdb"}) {
        auto source = PageSource::open(corpus_path(path));
        ASSERT_TRUE(source.ok()) << source.error().message;
        const auto* codec_before = (*source)->codec().get();
        EXPECT_TRUE(unlock_office_encryption(**source, "anything").ok()) << path;
        EXPECT_EQ((*source)->codec().get(), codec_before) << path;
        auto info = read_office_encryption_info((*source)->unmasked_header_page(), (*source)->page_size());
        ASSERT_FALSE(info.ok()) << path;
        EXPECT_EQ(info.error().code, Errc::unsupported) << path;
    }
}

}  // namespace
}  // namespace ordovane::engine::crypto
