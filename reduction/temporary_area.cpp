#include "reduction/temporary_area.h"

#include <QFile>

#include <cstdlib>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ordovane::reduction {

std::optional<QString> PosixTemporaryArea::createPrivateFolder(const QString& parent) {
    if (parent.isEmpty()) return std::nullopt;
    QByteArray pattern = QFile::encodeName(parent);
    if (!pattern.endsWith('/')) pattern += '/';
    pattern += "ordovane-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp makes the folder with mode 0700 under a name nobody else can have taken.
    if (::mkdtemp(buffer.data()) == nullptr) return std::nullopt;
    return QFile::decodeName(buffer.data());
}

bool PosixTemporaryArea::removeFolder(const QString& folder) {
    return !folder.isEmpty() && ::rmdir(QFile::encodeName(folder).constData()) == 0;
}

bool PosixTemporaryArea::setNormalAttributes(const QString& file) {
    const QByteArray name = QFile::encodeName(file);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return ::chmod(name.constData(), S_IRUSR | S_IWUSR) == 0;
}

}  // namespace ordovane::reduction
