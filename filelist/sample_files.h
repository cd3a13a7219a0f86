#pragma once
// The sample databases in the "Samples" folder with the program's own files (beside the program, or in the
// installed share/ordovane: Environment::dataFolder). At start-up, while nothing is recorded, their paths are
// recorded (scrambled) in the setting "Snapshot"; "Load Sample/Example Files" adds the recorded ones that
// still exist and are not listed yet, then offers to open their folder.

#include "app/error_report.h"
#include "common/files/file_procedures.h"
#include "filelist/file_list_model.h"
#include "filelist/folder_scan.h"
#include "platform/services.h"

#include <QByteArray>

namespace ordovane::filelist {

extern const QString open_samples_question;

// Scrambling works on bytes from 1 to 255 with a repeating key: v = a + k, less 255 above 255; the reverse
// v = a - k, plus 255 below 1.
QByteArray scrambleBytes(const QByteArray& bytes, const QByteArray& key);
QByteArray unscrambleBytes(const QByteArray& bytes, const QByteArray& key);

// A text is scrambled as its UTF-8 bytes, and kept as the characters U+0001 to U+00FF of the results, so
// any path round-trips. Pending events run once per byte.
QString ScrambleText(const QString& text, const QString& key, platform::EventPump& events);
QString UnscrambleText(const QString& text, const QString& key, platform::EventPump& events);

// True when the path of a row equals the text exactly.
bool IsInList(const FileListModel& list, const QString& text);

class SampleFiles {
public:
    SampleFiles(platform::Services services, app::ErrorReport& report, common::PathRules rules = common::native_paths);

    QString sampleFolder();
    // Records the sample files' paths in "Snapshot" (empty text when there are none).
    void SetUpSamples();
    void LoadSamples(FileListModel& list);
    // "Load Sample/Example Files".
    void PushButton6_Click(FileListModel& list);

private:
    platform::Services services_;
    app::ErrorReport& report_;
    common::FileProcedures files_;
    FolderScan scan_;
};

}  // namespace ordovane::filelist
