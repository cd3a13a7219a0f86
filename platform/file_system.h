#pragma once
// The file system, with file attributes in the bit values the application's rules are written in.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace ordovane::platform {

namespace file_attribute {
inline constexpr std::uint32_t read_only = 1;
inline constexpr std::uint32_t hidden = 2;
inline constexpr std::uint32_t system = 4;
inline constexpr std::uint32_t directory = 16;
inline constexpr std::uint32_t archive = 32;
inline constexpr std::uint32_t reparse_point = 1024;
}  // namespace file_attribute

struct DirectoryEntry {
    QString name;  // without its folder
    std::uint32_t attributes = 0;
};

// What makes a folder the same folder whatever path reaches it.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
    friend auto operator<=>(const FolderIdentity&, const FolderIdentity&) = default;
};

// Whether a copy must be on the disk before it counts as made. A copy the user keeps must; a scratch copy
// in the run's own temporary area, which does not outlive the run, need not: waiting for the disk to take
// a large database costs about as long again as the copy itself. Either is whole or absent.
enum class CopyKind : std::uint8_t { kept, scratch };

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Attributes of a file or folder (a link is followed; a link to a folder adds reparse_point);
    // nullopt when they cannot be read.
    virtual std::optional<std::uint32_t> attributes(const QString& path) = 0;
    // True only for an existing regular file (never a folder, FIFO or device); nothing is opened.
    virtual bool isRegularFile(const QString& path) = 0;
    virtual std::optional<QDateTime> lastModified(const QString& path) = 0;
    // Copies, replacing an existing destination. False on any failure.
    virtual bool copyFile(const QString& source, const QString& destination, CopyKind kind) = 0;
    // The plain delete. False on any failure.
    virtual bool deleteFile(const QString& path) = 0;
    // Deletes also a read-only file. False on any failure.
    virtual bool forceDeleteFile(const QString& path) = 0;
    // The entries of a folder (with or without a trailing separator), "." and ".." left out, in the order
    // the system gives them. Throws Failure numbered path_not_found or permission_denied.
    virtual std::vector<DirectoryEntry> listFolder(const QString& folder) = 0;
    virtual bool isRootFolder(const QString& folder) = 0;
    // nullopt when the folder cannot be reached.
    virtual std::optional<FolderIdentity> folderIdentity(const QString& folder) = 0;
};

}  // namespace ordovane::platform
