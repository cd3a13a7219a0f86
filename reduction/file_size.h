#pragma once
// The size of a file in bytes and its size text for the "Size Before" and "Size After" columns.

#include <QLocale>
#include <QString>

#include <cstdint>

namespace ordovane::reduction {

class FileSizes {
public:
    virtual ~FileSizes() = default;
    // The file's size in bytes, 64-bit so that files of 2 GiB and more measure right; 0 when the file
    // cannot be opened for reading. Shows nothing.
    virtual std::int64_t FileSize2(const QString& path) = 0;
};

class DiskFileSizes final : public FileSizes {
public:
    std::int64_t FileSize2(const QString& path) override;
};

// The size text with the grouping and decimal characters of the user's regional settings.
QString FormatFileSize(std::int64_t bytes);
// The same with the characters of the given locale. Its number options are not consulted: the C locale
// asks to omit grouping, but the size text always groups (with "," where no regional settings exist).
QString FormatFileSize(std::int64_t bytes, const QLocale& locale);

}  // namespace ordovane::reduction
