#include "filelist/folder_scan.h"

#include "app/locations.h"
#include "platform/failure.h"

namespace ordovane::filelist {

namespace {

constexpr int max_path = 260;

bool matchFrom(const QString& name, qsizetype n, const QString& pattern, qsizetype p) {
    while (p < pattern.size()) {
        const QChar c = pattern[p];
        if (c == QLatin1Char('*')) {
            while (p < pattern.size() && pattern[p] == QLatin1Char('*')) ++p;
            if (p == pattern.size()) return true;
            for (qsizetype k = n; k <= name.size(); ++k)
                if (matchFrom(name, k, pattern, p)) return true;
            return false;
        }
        if (n >= name.size()) return false;
        if (c != QLatin1Char('?') && c.toCaseFolded() != name[n].toCaseFolded()) return false;
        ++n;
        ++p;
    }
    return n == name.size();
}

}  // namespace

bool HasUnusableCharacters(const QString& name) {
    for (const char32_t code : name.toUcs4()) {
        if (code < 32 || (code >= 127 && code <= 159) || code == U'?') return true;
    }
    return false;
}

bool matchesPattern(const QString& name, const QString& pattern) {
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*")) return true;
    return matchFrom(name, 0, pattern, 0);
}

FolderScan::FolderScan(common::FileProcedures& files, platform::EventPump& events, app::ErrorReport& report)
    : files_(files), events_(events), report_(report) {}

bool FolderScan::qualifies(const QString& folder) {
    if (files_.fileSystem().isRootFolder(folder)) return true;
    const auto attributes = files_.fileSystem().attributes(folder);
    if (!attributes) throw platform::Failure(platform::failure_number::path_not_found, QStringLiteral("Path not found"));
    return *attributes != 22 && *attributes != 1046;
}

void FolderScan::GetSubDirectories2016(QStringList& folders, bool recurse) {
    visited_.clear();
    for (const auto& folder : folders)
        if (const auto identity = files_.fileSystem().folderIdentity(folder)) visited_.insert(*identity);
    scanLevel(folders, recurse);
    visited_.clear();
}

void FolderScan::scanLevel(QStringList& folders, bool recurse) {
    app::Guard guard(report_, app::location::folder_scan);
    const QChar separator = QLatin1Char(files_.rules().separator);
    QStringList found;  // the subfolders met at this level

    // Once the first entry has been examined, a failure ends the work on the current entry only: an entry
    // that cannot be listed is dropped, and the scan goes on with the next.
    bool entryFailuresHandled = false;
    const QStringList entries = folders;
    for (const QString& folder : entries) {
        int step = 106;
        try {
            step = 108;
            if (!files_.IsFolder(folder)) continue;
            step = 110;
            if (folder.size() >= max_path) continue;
            step = 114;
            events_.processPendingEvents();
            step = 116;
            entryFailuresHandled = true;
            if (!qualifies(folder)) continue;
            step = 118;
            for (const auto& entry : files_.fileSystem().listFolder(folder)) {
                if (!(entry.attributes & platform::file_attribute::directory)) continue;
                step = 120;
                events_.processPendingEvents();
                const QString& name = entry.name;
                if (name.size() >= max_path || HasUnusableCharacters(name) || name.contains(QLatin1Char('?')) ||
                    name == QLatin1String(".") || name == QLatin1String(".."))
                    continue;
                step = 132;
                const QString subfolder = folder + name + separator;
                if (const auto identity = files_.fileSystem().folderIdentity(subfolder)) {
                    if (!visited_.insert(*identity).second) continue;  // reached before, e.g. through a link
                }
                found << subfolder;
            }
        } catch (const std::exception& failure) {
            if (!entryFailuresHandled) {
                report_.report(app::location::folder_scan, step, app::describeFailure(failure));
                continue;
            }
            const auto* numbered = dynamic_cast<const platform::Failure*>(&failure);
            const int number = numbered ? numbered->number() : 0;
            if (number == platform::failure_number::permission_denied || number == platform::failure_number::path_not_found) {
                const auto at = folders.indexOf(folder);
                if (at >= 0) folders.removeAt(at);
            }
        }
    }

    guard.step(150, [&] {
        if (recurse && !found.isEmpty()) scanLevel(found, true);
    });
    for (const QString& subfolder : found) {
        bool isFolder = false;
        guard.step(154, [&] { isFolder = files_.IsFolder(subfolder); });
        if (!isFolder) continue;
        guard.step(156, [&] { events_.processPendingEvents(); });
        guard.step(158, [&] {
            if (qualifies(subfolder)) folders << subfolder;
        });
    }
}

QStringList FolderScan::ListFilesInFolder(const QString& folder, const QString& pattern) {
    const QChar separator = QLatin1Char(files_.rules().separator);
    const QString prefix = folder.endsWith(separator) ? folder : folder + separator;
    QStringList names;
    std::vector<platform::DirectoryEntry> entries;
    try {
        entries = files_.fileSystem().listFolder(prefix);
    } catch (const platform::Failure&) {
        return names;  // as a directory search that finds nothing
    }
    for (const auto& entry : entries) {
        if (entry.attributes & platform::file_attribute::directory) continue;
        if (!matchesPattern(entry.name, pattern)) continue;
        if (files_.IsExistingFile(prefix + entry.name)) names << entry.name;
    }
    return names;
}

}  // namespace ordovane::filelist
