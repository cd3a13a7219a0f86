#pragma once
#include "platform/file_system.h"

namespace ordovane::platform {

// Attributes come from stat and the mode bits, never from access checks (which say yes to root):
// directory for a folder, read-only when the mode has no write bit at all, hidden for a name that begins
// with ".", archive on every regular file, and reparse point for a link to a folder. Folder listings come
// in name order, as the file systems the application was first written for give them.
class PosixFileSystem : public FileSystem {
public:
    std::optional<std::uint32_t> attributes(const QString& path) override;
    bool isRegularFile(const QString& path) override;
    std::optional<QDateTime> lastModified(const QString& path) override;
    bool copyFile(const QString& source, const QString& destination, CopyKind kind) override;
    bool deleteFile(const QString& path) override;
    bool forceDeleteFile(const QString& path) override;
    std::vector<DirectoryEntry> listFolder(const QString& folder) override;
    bool isRootFolder(const QString& folder) override;
    std::optional<FolderIdentity> folderIdentity(const QString& folder) override;
};

}  // namespace ordovane::platform
