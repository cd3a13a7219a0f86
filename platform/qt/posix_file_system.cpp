#include "platform/qt/posix_file_system.h"

#include "platform/failure.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ordovane::platform {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString lastComponent(const QString& path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    return trimmed.section(QLatin1Char('/'), -1);
}

}  // namespace

std::optional<std::uint32_t> PosixFileSystem::attributes(const QString& path) {
    const QByteArray name = native(path);
    struct stat link_info {};
    if (::lstat(name.constData(), &link_info) != 0) return std::nullopt;
    struct stat info = link_info;
    const bool is_link = S_ISLNK(link_info.st_mode);
    if (is_link && ::stat(name.constData(), &info) != 0) return std::nullopt;

    std::uint32_t result = 0;
    if (S_ISDIR(info.st_mode)) {
        result |= file_attribute::directory;
        if (is_link) result |= file_attribute::reparse_point;
    } else if (S_ISREG(info.st_mode)) {
        result |= file_attribute::archive;
    }
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) result |= file_attribute::read_only;
    const QString base = lastComponent(path);
    if (base.startsWith(QLatin1Char('.')) && base != QLatin1String(".") && base != QLatin1String(".."))
        result |= file_attribute::hidden;
    return result;
}

bool PosixFileSystem::isRegularFile(const QString& path) {
    struct stat info {};
    return ::stat(native(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<QDateTime> PosixFileSystem::lastModified(const QString& path) {
    struct stat info {};
    if (::stat(native(path).constData(), &info) != 0) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec).addMSecs(info.st_mtim.tv_nsec / 1000000);
}

namespace {

// The bytes by reading and writing, through one buffer kept for the whole copy (fresh memory for each
// piece would cost a page fault per page).
bool copyByReading(QFile& in, QFileDevice& out) {
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) return false;
        if (n == 0) return true;
        if (out.write(buffer.constData(), n) != n) return false;
    }
}

// The kernel copies the bytes itself (copy_file_range: from page cache to page cache, or by sharing the
// blocks where the file system can), several times faster than reading them out and writing them back;
// where it cannot (another file system, say), by reading.
bool copyContents(QFile& in, QFileDevice& out) {
    const int from = in.handle(), to = out.handle();
    bool copied_any = false;
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (n > 0) {
            copied_any = true;
            continue;
        }
        if (n == 0) return true;
        if (errno == EINTR) continue;
        const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL;
        if (copied_any || !unsupported) return false;
        return copyByReading(in, out);
    }
}

// Written under a temporary name beside the destination and renamed over it once whole, as a kept copy
// is, but not waited for on the disk.
bool copyScratch(QFile& in, const QString& destination) {
    QTemporaryFile out(destination + QStringLiteral(".XXXXXX"));
    if (!out.open()) return false;
    if (!copyContents(in, out) || !out.flush()) return false;  // the temporary file goes with `out`
    if (::rename(native(out.fileName()).constData(), native(destination).constData()) != 0) return false;
    out.setAutoRemove(false);
    return true;
}

}  // namespace

bool PosixFileSystem::copyFile(const QString& source, const QString& destination, CopyKind kind) {
    if (!isRegularFile(source)) return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    if (kind == CopyKind::scratch) return copyScratch(in, destination);
    // Written beside the destination and renamed over it at the end: the destination is either the old
    // file or the complete copy, never a part; and on the disk before it gets its name.
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    if (!copyContents(in, out)) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

bool PosixFileSystem::deleteFile(const QString& path) {
    if (!isRegularFile(path)) return false;
    return ::unlink(native(path).constData()) == 0;
}

bool PosixFileSystem::forceDeleteFile(const QString& path) {
    struct stat info {};
    const QByteArray name = native(path);
    if (::lstat(name.constData(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    return ::unlink(name.constData()) == 0;
}

std::vector<DirectoryEntry> PosixFileSystem::listFolder(const QString& folder) {
    const QByteArray name = native(folder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(name.constData()), &::closedir);
    if (!dir) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            throw Failure(failure_number::permission_denied, QStringLiteral("Permission denied"));
        throw Failure(failure_number::path_not_found, QStringLiteral("Path not found"));
    }
    QString prefix = folder;
    if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
    std::vector<DirectoryEntry> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QString entry_name = QFile::decodeName(entry->d_name);
        if (entry_name == QLatin1String(".") || entry_name == QLatin1String("..")) continue;
        entries.push_back({entry_name, attributes(prefix + entry_name).value_or(0)});
    }
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        const int folded = a.name.compare(b.name, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.name < b.name;
    });
    return entries;
}

bool PosixFileSystem::isRootFolder(const QString& folder) {
    return !folder.isEmpty() && QDir::cleanPath(folder) == QLatin1String("/");
}

std::optional<FolderIdentity> PosixFileSystem::folderIdentity(const QString& folder) {
    struct stat info {};
    if (::stat(native(folder).constData(), &info) != 0) return std::nullopt;
    return FolderIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace ordovane::platform
