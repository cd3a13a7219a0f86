#include "reduction/reduction_run.h"

#include "app/config.h"
#include "app/locations.h"
#include "platform/failure.h"
#include "reduction/temporary_name.h"

namespace ordovane::reduction {

namespace {
const QString crlf = QStringLiteral("\r\n");
}

QString notADatabaseMessage(const QString& path) {
    return QStringLiteral("Error #191014: File ") + path + crlf + QStringLiteral("probably not a database.") + crlf +
           QStringLiteral("Please email ") + app::config::support_email +
           QStringLiteral(" with a screenshot of this message if you have any questions.");
}

int progressValue(int i, int m) {
    if (m <= 0) return 0;
    return static_cast<int>(static_cast<long long>(i) * 100 / m);
}

ReductionRun::ReductionRun(RunParts parts, RunMainWindow& mainWindow, RunResults& results)
    : parts_(parts),
      main_(mainWindow),
      results_(results),
      files_(parts.services.fileSystem, parts.services.events),
      access_(parts.services.engines, parts.calls, files_, parts.area, parts.services.events, parts.services.messageBox,
              parts.report) {}

void ReductionRun::abandon(std::function<void()> then) {
    if (!running_) {
        if (then) then();
        return;
    }
    abandoned_ = true;
    afterAbandon_ = std::move(then);
    if (stopper_) stopper_();
}

void ReductionRun::PushButton9_Click() {
    if (running_) return;
    running_ = true;
    abandoned_ = false;
    app::Guard guard(parts_.report, app::location::form1_start_reducing);
    // Nothing may change the list while the run reads it and pairs its copies with its entries.
    main_.setListLocked(true);

    guard.step(100, [&] { main_.pointer().setPointer(platform::pointer::hourglass); });
    bool empty = false;
    guard.step(102, [&] { empty = main_.entryCount() == 0; });
    if (empty) {
        guard.step(102, [&] { main_.pointer().setPointer(platform::pointer::normal); });
        guard.step(168, [&] {
            parts_.services.messageBox.show(QStringLiteral("No files added."), std::nullopt,
                                            platform::MessageButtons::Ok, platform::MessageIcon::None);
        });
        main_.setListLocked(false);
        running_ = false;
        return;
    }

    guard.step(104, [&] { results_.clearRows(); });
    auto record = std::make_shared<RunRecord>();
    guard.step(106, [&] { results_.setRecord(record); });

    std::vector<RunEntry> entries;
    guard.step(108, [&] { entries = main_.entries(); });
    for (const auto& entry : entries) record->listPaths << entry.path;
    const int n = static_cast<int>(entries.size());
    for (int i = 1; i <= n && !abandoned_; ++i) {
        guard.step(108, [] {});
        processEntry(guard, i, n, entries[static_cast<std::size_t>(i - 1)], *record);
        guard.step(156, [] {});
    }
    finish(guard, *record);
}

void ReductionRun::processEntry(app::Guard& guard, int i, int m, const RunEntry& entry, RunRecord& record) {
    QString path;
    guard.step(110, [&] { path = entry.path; });

    // A failing test goes on with the progress update, as if the entry had passed.
    bool passes = true;
    guard.step(112, [&] { passes = common::GetExtension(path).contains(QStringLiteral("db"), Qt::CaseInsensitive); });
    if (!passes) {
        guard.step(154, [&] {
            parts_.services.messageBox.show(notADatabaseMessage(path), QStringLiteral("Application Error"),
                                            platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
        });
        return;
    }

    guard.step(114, [&] { main_.setProgressValue(progressValue(i, m)); });
    guard.step(116, [&] { main_.setProgressText(QStringLiteral("Processing: ") + common::GetFileNameFromPath(path)); });
    guard.step(118, [&] { parts_.services.events.processPendingEvents(); });
    if (abandoned_) return;

    const QString temporary = chooseTemporaryPath(guard, path, record);
    if (temporary.isEmpty()) return;

    const std::size_t k = record.items.size();
    guard.step(140, [&] { record.items.push_back(RunItem{path, temporary, false}); });
    if (record.items.size() != k + 1) return;

    QString password;
    guard.step(142, [&] { password = entry.password; });
    guard.step(144, [&] { files_.SafeCopyFile(path, temporary, platform::CopyKind::scratch); });

    // A compaction that fails unexpectedly is reported and gets no row: it was not reduced.
    bool ok = false;
    guard.step(146, [&] {
        ok = access_.CompactDatabase(temporary, password, path);
        record.items[k].reduced = ok;
    });
    if (!ok || abandoned_) return;

    int row = -1;
    guard.step(148, [&] { row = results_.addRow(common::GetFileNameFromPath(path)); });
    if (row < 0) return;
    guard.step(150, [&] { results_.setRowText(row, 1, FormatFileSize(parts_.sizes.FileSize2(path))); });
    guard.step(152, [&] { results_.setRowText(row, 2, FormatFileSize(parts_.sizes.FileSize2(temporary))); });
}

QString ReductionRun::chooseTemporaryPath(app::Guard& guard, const QString& path, RunRecord& record) {
    QString ext;
    guard.step(120, [] {});
    guard.step(122, [&] { ext = temporaryExtension(path); });

    // The copies live in a folder of the run's own, made when the first one is named.
    if (record.folder.isEmpty()) {
        const bool made = guard.step(136, [&] {
            const auto folder = parts_.area.createPrivateFolder(parts_.services.environment.tempFolder());
            if (!folder)
                throw platform::Failure(platform::failure_number::permission_denied,
                                        QStringLiteral("The temporary folder cannot be written."));
            record.folder = *folder;
            access_.setWorkFolder(*folder);
        });
        if (!made) return {};
    }

    // A name already taken is drawn anew; nothing else makes a second draw.
    for (;;) {
        QString name;
        guard.step(124, [&] { name = QStringLiteral("qarvin"); });
        guard.step(126, [&] {
            for (int digit = 0; digit < 8; ++digit) name += drawDigit(parts_.random);
        });
        QString temporary;
        guard.step(136, [&] { temporary = record.folder + QLatin1Char('/') + name + QLatin1Char('.') + ext; });
        bool taken = false;
        guard.step(138, [&] { taken = files_.PathExists(temporary); });
        if (!taken) return temporary;
    }
}

void ReductionRun::finish(app::Guard& guard, RunRecord& record) {
    if (abandoned_) {
        guard.step(160, [&] { main_.pointer().setPointer(platform::pointer::normal); });
        deleteTemporaryCopies(record, files_, parts_.services.events, parts_.area);
        main_.setListLocked(false);
        running_ = false;
        auto then = std::move(afterAbandon_);
        afterAbandon_ = nullptr;
        if (then) then();
        return;
    }
    guard.step(160, [&] { main_.pointer().setPointer(platform::pointer::normal); });
    guard.step(158, [&] { main_.setProgressValue(0); });
    guard.step(162, [&] { main_.setProgressText(QStringLiteral("Progress Bar")); });
    main_.setListLocked(false);
    running_ = false;
    guard.step(164, [&] { results_.showResults(); });
    guard.step(166, [&] { main_.hideWindow(); });
}

}  // namespace ordovane::reduction
