#pragma once
// An in-memory file system with "/" paths, for the rules that depend on attributes, listing order,
// links and failures that a real file system (where tests run as root) cannot show.

#include "platform/file_system.h"

#include <QByteArray>
#include <QStringList>

#include <map>
#include <utility>
#include <vector>

namespace ordovane::platform {

class FakeFileSystem : public FileSystem {
public:
    FakeFileSystem();

    // Each creates the missing parent folders. Children list in the order they were added.
    void addFolder(const QString& path, std::uint32_t attributes = file_attribute::directory);
    void addFile(const QString& path, std::uint32_t attributes = file_attribute::archive, QByteArray content = {});
    // A symbolic link: paths through it reach the target folder.
    void addFolderLink(const QString& path, const QString& target);
    // Anything that exists but is no regular file or folder (a FIFO, a device).
    void addSpecial(const QString& path);
    // Listing the folder (reached by any path) throws a Failure with this number.
    void failListing(const QString& folder, int number);

    bool exists(const QString& path) const;
    QByteArray content(const QString& path) const;
    int listings = 0;
    // Every copy made, in order: its destination and kind.
    std::vector<std::pair<QString, CopyKind>> copies;

    std::optional<std::uint32_t> attributes(const QString& path) override;
    bool isRegularFile(const QString& path) override;
    std::optional<QDateTime> lastModified(const QString& path) override;
    bool copyFile(const QString& source, const QString& destination, CopyKind kind) override;
    bool deleteFile(const QString& path) override;
    bool forceDeleteFile(const QString& path) override;
    std::vector<DirectoryEntry> listFolder(const QString& folder) override;
    bool isRootFolder(const QString& folder) override;
    std::optional<FolderIdentity> folderIdentity(const QString& folder) override;

private:
    enum class Kind { File, Folder, Link, Special };
    struct Node {
        Kind kind = Kind::File;
        std::uint32_t attributes = 0;
        QByteArray content;
        QString target;  // of a link
        QStringList children;
        std::uint64_t id = 0;
        int failure = 0;
    };

    static QString clean(const QString& path);
    static QString parentOf(const QString& path);
    static QString nameOf(const QString& path);
    // The node's real path, links followed in every component; empty when it does not exist.
    QString resolve(const QString& path) const;
    void add(const QString& path, Node node);

    std::map<QString, Node> nodes_;
    std::uint64_t nextId_ = 1;
};

}  // namespace ordovane::platform
