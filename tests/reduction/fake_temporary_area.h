#pragma once
// A temporary area on the fake file system: private folders are fake folders, numbered in order.

#include "platform/fake/fake_file_system.h"
#include "reduction/temporary_area.h"

#include <QStringList>

namespace ordovane::reduction {

class FakeTemporaryArea final : public TemporaryArea {
public:
    explicit FakeTemporaryArea(platform::FakeFileSystem& fileSystem) : fileSystem_(fileSystem) {}

    bool failCreate = false;
    QStringList created;
    QStringList removed;
    QStringList madeNormal;

    std::optional<QString> createPrivateFolder(const QString& parent) override {
        if (failCreate) return std::nullopt;
        const QString folder = parent + QStringLiteral("/ordovane-run%1").arg(created.size() + 1);
        fileSystem_.addFolder(folder);
        created << folder;
        return folder;
    }
    bool removeFolder(const QString& folder) override {
        removed << folder;
        return true;
    }
    bool setNormalAttributes(const QString& file) override {
        if (!fileSystem_.exists(file)) return false;
        madeNormal << file;
        return true;
    }

private:
    platform::FakeFileSystem& fileSystem_;
};

}  // namespace ordovane::reduction
