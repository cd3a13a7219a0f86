#include "filelist/sample_files.h"

#include "app/config.h"
#include "app/locations.h"
#include "app/settings.h"

namespace ordovane::filelist {

const QString open_samples_question = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so that you can view "
    "them before working with them)?");

QByteArray scrambleBytes(const QByteArray& bytes, const QByteArray& key) {
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int a = static_cast<unsigned char>(bytes[i]);
        const int k = static_cast<unsigned char>(key[i % key.size()]);
        int v = a + k;
        if (v > 255) v -= 255;
        out.append(static_cast<char>(v));
    }
    return out;
}

QByteArray unscrambleBytes(const QByteArray& bytes, const QByteArray& key) {
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int a = static_cast<unsigned char>(bytes[i]);
        const int k = static_cast<unsigned char>(key[i % key.size()]);
        int v = a - k;
        if (v < 1) v += 255;
        out.append(static_cast<char>(v));
    }
    return out;
}

namespace {
void pump(platform::EventPump& events, qsizetype times) {
    for (qsizetype i = 0; i < times; ++i) events.processPendingEvents();
}
}  // namespace

QString ScrambleText(const QString& text, const QString& key, platform::EventPump& events) {
    const QByteArray bytes = text.toUtf8();
    pump(events, bytes.size());
    return QString::fromLatin1(scrambleBytes(bytes, key.toUtf8()));
}

QString UnscrambleText(const QString& text, const QString& key, platform::EventPump& events) {
    const QByteArray bytes = text.toLatin1();
    pump(events, bytes.size());
    return QString::fromUtf8(unscrambleBytes(bytes, key.toUtf8()));
}

bool IsInList(const FileListModel& list, const QString& text) {
    for (const auto& entry : list.entries())
        if (entry.path == text) return true;
    return false;
}

SampleFiles::SampleFiles(platform::Services services, app::ErrorReport& report, common::PathRules rules)
    : services_(services),
      report_(report),
      files_(services.fileSystem, services.events, rules),
      scan_(files_, services.events, report) {}

QString SampleFiles::sampleFolder() {
    return services_.environment.dataFolder() + QLatin1Char(files_.rules().separator) + QStringLiteral("Samples");
}

void SampleFiles::SetUpSamples() {
    const QString separator(QLatin1Char(files_.rules().separator));
    QStringList paths;
    for (const QString& name : scan_.ListFilesInFolder(sampleFolder(), QStringLiteral("*.*")))
        paths << sampleFolder() + separator + name;
    app::Settings(services_.settings)
        .saveSnapshot(ScrambleText(paths.join(QLatin1Char('|')), app::config::scramble_key, services_.events));
}

void SampleFiles::LoadSamples(FileListModel& list) {
    const QString recorded = UnscrambleText(app::Settings(services_.settings).snapshot(QStringLiteral("False")),
                                            app::config::scramble_key, services_.events);
    if (!recorded.isEmpty()) {
        for (const QString& path : recorded.split(QLatin1Char('|')))
            if (files_.PathExists(path) && !IsInList(list, path)) list.append(path);
    }
    const auto answer = services_.messageBox.show(open_samples_question, std::nullopt, platform::MessageButtons::YesNo,
                                                  platform::MessageIcon::None);
    if (answer == platform::MessageAnswer::Yes)
        services_.desktop.openFolder(sampleFolder() + QLatin1Char(files_.rules().separator));
}

void SampleFiles::PushButton6_Click(FileListModel& list) {
    app::Guard guard(report_, app::location::form1_samples);
    guard.step(100, [&] { LoadSamples(list); });
}

}  // namespace ordovane::filelist
