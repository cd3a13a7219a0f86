#include "reduction/file_size.h"

#include "common/size_text.h"

#include <QFile>

namespace ordovane::reduction {

std::int64_t DiskFileSizes::FileSize2(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return file.size();
}

QString FormatFileSize(std::int64_t bytes) { return FormatFileSize(bytes, QLocale::system()); }

QString FormatFileSize(std::int64_t bytes, const QLocale& locale) {
    const std::string grouping = locale.groupSeparator().toStdString();
    const std::string decimal = locale.decimalPoint().toStdString();
    return QString::fromStdString(common::FormatFileSize(bytes, grouping, decimal));
}

}  // namespace ordovane::reduction
