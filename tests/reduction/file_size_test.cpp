#include "reduction/file_size.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ordovane::reduction {
namespace {

struct SizeCase {
    std::int64_t bytes;
    const char* text;
};

// Every threshold and the examples, with "," for grouping and "." for the decimal character.
const SizeCase c_locale_cases[] = {
    {-5, ""},
    {0, ""},
    {1, ""},
    {2, "2 Bytes"},
    {1023, "1,023 Bytes"},
    {1024, "1 KB"},
    {1536, "2 KB"},
    {1048575, "1,024 KB"},
    {1048576, "1. MB"},
    {1572864, "1.5 MB"},
    {1073741823, "1,024. MB"},
    {1073741824, "1. GB"},
    {3LL * 1073741824 + 536870912, "3.5 GB"},
    {2048LL * 1073741824, "2,048. GB"},
};

TEST(FormatFileSize, CLocaleGroupsWithCommaAndUsesPoint) {
    for (const auto& c : c_locale_cases)
        EXPECT_EQ(FormatFileSize(c.bytes, QLocale::c()), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(FormatFileSize, GermanLocaleSwapsTheCharacters) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(FormatFileSize(1023, german), QStringLiteral("1.023 Bytes"));
    EXPECT_EQ(FormatFileSize(1572864, german), QStringLiteral("1,5 MB"));
    EXPECT_EQ(FormatFileSize(1048576, german), QStringLiteral("1, MB"));
}

TEST(FormatFileSize, SystemLocaleIsTheDefault) {
    EXPECT_EQ(FormatFileSize(1572864), FormatFileSize(1572864, QLocale::system()));
}

TEST(FileSize2, MeasuresFilesAndGivesZeroForMissingOnes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("five.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    DiskFileSizes sizes;
    EXPECT_EQ(sizes.FileSize2(path), 5);
    EXPECT_EQ(sizes.FileSize2(dir.filePath(QStringLiteral("missing.mdb"))), 0);
}

TEST(FileSize2, MeasuresBeyondTwoGibibytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("big.mdb"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const qint64 size = 3LL * 1024 * 1024 * 1024 + 7;  // sparse: takes no room on disk
    if (!file.resize(size)) GTEST_SKIP() << "the file system cannot hold a sparse file this size";
    file.close();
    DiskFileSizes sizes;
    EXPECT_EQ(sizes.FileSize2(path), size);
    EXPECT_EQ(FormatFileSize(sizes.FileSize2(path), QLocale::c()), QStringLiteral("3. GB"));
}

}  // namespace
}  // namespace ordovane::reduction
