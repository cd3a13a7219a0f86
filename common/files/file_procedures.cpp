#include "common/files/file_procedures.h"

#include <chrono>
#include <future>

namespace ordovane::common {

QString GetFileNameFromPath(const QString& path, PathRules rules) {
    return QString::fromStdString(GetFileNameFromPath(path.toStdString(), rules));
}

QString GetFolderFromPath(const QString& path, PathRules rules) {
    return QString::fromStdString(GetFolderFromPath(path.toStdString(), rules));
}

QString GetExtension(const QString& path) { return QString::fromStdString(GetExtension(path.toStdString())); }

QString NormalizeBackslashes(const QString& path, PathRules rules) {
    return QString::fromStdString(NormalizeBackslashes(path.toStdString(), rules));
}

FileProcedures::FileProcedures(platform::FileSystem& fileSystem, platform::EventPump& events, PathRules rules)
    : fileSystem_(fileSystem), events_(events), rules_(rules) {}

bool FileProcedures::PathExists(const QString& path) {
    return !path.isEmpty() && fileSystem_.lastModified(path).has_value();
}

bool FileProcedures::IsFolder(const QString& path) {
    if (path.isEmpty()) return false;
    const auto attributes = fileSystem_.attributes(path);
    return attributes && (*attributes & platform::file_attribute::directory) != 0;
}

bool FileProcedures::IsExistingFile(const QString& path) { return !path.isEmpty() && fileSystem_.isRegularFile(path); }

void FileProcedures::SafeCopyFile(const QString& source, const QString& destination, platform::CopyKind kind) {
    if (source.trimmed().isEmpty() || destination.trimmed().isEmpty()) return;
    const QString from = NormalizeBackslashes(source, rules_);
    QString to = NormalizeBackslashes(destination, rules_);
    if (from.contains(QLatin1Char('*')) || from.contains(QLatin1Char('?'))) to = GetFolderFromPath(to, rules_);
    if (IsExistingFile(from) && IsFolder(GetFolderFromPath(to, rules_))) FsoCopyFile(from, to, kind);
}

template <typename Call>
auto FileProcedures::whileEventsRun(Call call) -> decltype(call()) {
    auto done = std::async(std::launch::async, std::move(call));
    while (done.wait_for(std::chrono::milliseconds(15)) != std::future_status::ready) events_.processPendingEvents();
    return done.get();  // an exception thrown by the call reaches the caller
}

void FileProcedures::FsoCopyFile(const QString& source, const QString& destination, platform::CopyKind kind) {
    CopyFile(source, destination, kind);
}

bool FileProcedures::CopyFile(const QString& source, const QString& destination, platform::CopyKind kind) {
    return whileEventsRun(
        [this, source, destination, kind] { return fileSystem_.copyFile(source, destination, kind); });
}

void FileProcedures::DeleteFileSafe(const QString& path) {
    events_.processPendingEvents();
    if (path.isEmpty()) return;
    whileEventsRun([this, path] {
        if (!fileSystem_.deleteFile(path)) fileSystem_.forceDeleteFile(path);
    });
}

}  // namespace ordovane::common
