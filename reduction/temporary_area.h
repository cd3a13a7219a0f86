#pragma once
// Where a run keeps its temporary copies and its work file: a folder of its own inside the temporary
// folder, readable and writable by this user only, so that no other local user can plant a file or a
// link under a name the run is about to use.

#include <QString>

#include <optional>

namespace ordovane::reduction {

class TemporaryArea {
public:
    virtual ~TemporaryArea() = default;
    // A new, empty, owner-only folder inside parent; nullopt when it cannot be made.
    virtual std::optional<QString> createPrivateFolder(const QString& parent) = 0;
    // Removes the folder when it is empty. False on any failure.
    virtual bool removeFolder(const QString& folder) = 0;
    // Makes the file an ordinary one its owner can write and delete ("normal" attributes). False when it
    // cannot be done (e.g. the file is missing).
    virtual bool setNormalAttributes(const QString& file) = 0;
};

class PosixTemporaryArea final : public TemporaryArea {
public:
    std::optional<QString> createPrivateFolder(const QString& parent) override;
    bool removeFolder(const QString& folder) override;
    bool setNormalAttributes(const QString& file) override;
};

}  // namespace ordovane::reduction
