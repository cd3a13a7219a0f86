#include "reduction/temporary_name.h"

#include "common/files/file_procedures.h"

#include <algorithm>
#include <cmath>

namespace ordovane::reduction {

QString temporaryExtension(const QString& path) {
    const QString name = common::GetFileNameFromPath(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.mid(dot + 1);
}

QChar drawDigit(platform::RandomSource& random) {
    double r = random.nextUniform();
    if (!(r >= 0.0)) r = 0.0;  // also NaN
    r = std::min(r, 1.0);
    const int digit = std::clamp(static_cast<int>(std::floor(r * 9.0)) + 1, 1, 9);
    return QChar(QLatin1Char(static_cast<char>('0' + digit)));
}

QString drawTemporaryBaseName(platform::RandomSource& random) {
    QString name = QStringLiteral("qarvin");
    for (int i = 0; i < 8; ++i) name += drawDigit(random);
    return name;
}

}  // namespace ordovane::reduction
