#pragma once
// The shared file procedures. None shows a message: each swallows its failures and answers false or
// does nothing. Paths follow the separator rules given at construction.

#include "common/path_procedures.h"
#include "platform/event_pump.h"
#include "platform/file_system.h"

#include <QString>

namespace ordovane::common {

// The path procedures on Qt text.
QString GetFileNameFromPath(const QString& path, PathRules rules = native_paths);
QString GetFolderFromPath(const QString& path, PathRules rules = native_paths);
QString GetExtension(const QString& path);
QString NormalizeBackslashes(const QString& path, PathRules rules = native_paths);

class FileProcedures {
public:
    FileProcedures(platform::FileSystem& fileSystem, platform::EventPump& events, PathRules rules = native_paths);

    // True when the time of last change of the file or folder can be read.
    bool PathExists(const QString& path);
    // True when the attributes can be read and carry the directory bit.
    bool IsFolder(const QString& path);
    // True only for an existing regular file: a folder, FIFO, device or missing path gives false. Nothing
    // is opened, so a FIFO cannot block.
    bool IsExistingFile(const QString& path);
    // Copies when both texts are non-blank, the source is an existing file and the destination's folder
    // exists; replaces an existing destination. A source with "*" or "?" cuts the destination to its folder.
    void SafeCopyFile(const QString& source, const QString& destination,
                      platform::CopyKind kind = platform::CopyKind::kept);
    // Copies, replacing the destination; failures ignored.
    void FsoCopyFile(const QString& source, const QString& destination,
                     platform::CopyKind kind = platform::CopyKind::kept);
    // Copies, replacing the destination; false on any failure.
    bool CopyFile(const QString& source, const QString& destination,
                  platform::CopyKind kind = platform::CopyKind::kept);
    // Lets pending events run, then deletes the file, forcing the delete when the plain one fails.
    void DeleteFileSafe(const QString& path);

    PathRules rules() const { return rules_; }
    platform::FileSystem& fileSystem() { return fileSystem_; }

private:
    // Copying or deleting a large database takes seconds: such calls run on a worker thread while window
    // events run, so the windows keep repainting and answering (as during the compaction itself).
    template <typename Call>
    auto whileEventsRun(Call call) -> decltype(call());

    platform::FileSystem& fileSystem_;
    platform::EventPump& events_;
    PathRules rules_;
};

}  // namespace ordovane::common
