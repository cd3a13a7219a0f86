#include "platform/native/native_engines.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

#include "engine/compact/compact.h"
#include "engine/pooled_threads.h"
#include "platform/native/connection_string.h"

namespace ordovane::platform::native {

namespace ec = ordovane::engine::compact;
using ordovane::engine::Errc;

// The stop flags of the compactions under way, so that requestStop() reaches each of them.
struct StopRegistry {
    std::mutex mutex;
    std::set<std::atomic<bool>*> running;

    void stopAll() {
        std::lock_guard lock(mutex);
        for (auto* flag : running) flag->store(true);
    }
};

namespace {

class RunningCompaction {
public:
    explicit RunningCompaction(std::shared_ptr<StopRegistry> registry) : registry_(std::move(registry)) {
        std::lock_guard lock(registry_->mutex);
        registry_->running.insert(&stop_);
    }
    ~RunningCompaction() {
        std::lock_guard lock(registry_->mutex);
        registry_->running.erase(&stop_);
    }
    RunningCompaction(const RunningCompaction&) = delete;
    RunningCompaction& operator=(const RunningCompaction&) = delete;
    const std::atomic<bool>* flag() const { return &stop_; }

private:
    std::shared_ptr<StopRegistry> registry_;
    std::atomic<bool> stop_{false};
};

std::uint32_t codeFor(Errc errc) {
    switch (errc) {
    case Errc::not_found: return engine_code::file_not_found;
    case Errc::wrong_password: return engine_code::wrong_password;
    case Errc::destination: return engine_code::access_denied;
    case Errc::cancelled: return engine_code::aborted;
    case Errc::io:
    case Errc::not_access:
    case Errc::damaged:
    case Errc::unsupported:
    case Errc::refused:
    case Errc::verify_failed: return engine_code::unrecognized_format;
    }
    return engine_code::unrecognized_format;
}

EngineFailure failure(std::uint32_t code, const QString& description) { return EngineFailure{code, description}; }

// Runs one compaction. The engine's messages name files and structures, never the password.
EngineOutcome runCompaction(const std::shared_ptr<StopRegistry>& registry, const QString& source,
                            const QString& destination, const QString& password) {
    if (source.isEmpty()) return failure(engine_code::invalid_argument, QStringLiteral("No source database named."));
    if (destination.isEmpty())
        return failure(engine_code::invalid_argument, QStringLiteral("No destination database named."));
    RunningCompaction running(registry);
    ec::CompactOptions options;
    options.password = password.toStdString();
    options.stop = running.flag();
    // The run compacts one file at a time: it may have every core it is worth (the engine's own threads run
    // a little below the window's).
    const std::filesystem::path src(QFile::encodeName(source).toStdString());
    const std::filesystem::path dst(QFile::encodeName(destination).toStdString());
    options.threads = ec::threads_worth(src, std::max(2u, ordovane::engine::usable_cores()));
    auto result = ec::compact_database(src, dst, options);
    if (result) return std::nullopt;
    return failure(codeFor(result.error().code), QString::fromStdString(result.error().message));
}

class NativeJetEngine final : public JetEngine {
public:
    explicit NativeJetEngine(std::shared_ptr<StopRegistry> registry) : registry_(std::move(registry)) {}

    EngineOutcome CompactDatabase(const QString& sourceConnection, const QString& destConnection) override {
        const auto source = ConnectionString::parse(sourceConnection);
        const auto dest = ConnectionString::parse(destConnection);
        if (!source) return failure(engine_code::invalid_argument, QStringLiteral("The source connection cannot be read."));
        if (!dest)
            return failure(engine_code::invalid_argument, QStringLiteral("The destination connection cannot be read."));
        for (const auto* conn : {&*source, &*dest}) {
            const auto provider = conn->value(QStringLiteral("Provider"));
            if (provider && !isKnownProvider(*provider))
                return failure(engine_code::invalid_argument, QStringLiteral("The provider is not supported."));
        }
        const QString password = source->value(QStringLiteral("Jet OLEDB:Database Password")).value_or(QString());
        // The output keeps the source's password: a different one cannot be given to it.
        const auto destPassword = dest->value(QStringLiteral("Jet OLEDB:Database Password"));
        if (destPassword && !destPassword->isEmpty() && *destPassword != password)
            return failure(engine_code::invalid_argument,
                           QStringLiteral("Changing the database password while compacting is not supported."));
        return runCompaction(registry_, source->value(QStringLiteral("Data Source")).value_or(QString()),
                             dest->value(QStringLiteral("Data Source")).value_or(QString()), password);
    }

private:
    static bool isKnownProvider(const QString& provider) {
        return provider.compare(QStringLiteral("Microsoft.Jet.OLEDB.4.0"), Qt::CaseInsensitive) == 0 ||
               provider.compare(QStringLiteral("Microsoft.ACE.OLEDB.12.0"), Qt::CaseInsensitive) == 0;
    }

    std::shared_ptr<StopRegistry> registry_;
};

class NativeDaoEngine final : public DaoEngine {
public:
    explicit NativeDaoEngine(std::shared_ptr<StopRegistry> registry) : registry_(std::move(registry)) {}

    EngineOutcome CompactDatabase(const QString& srcName, const QString& dstName, const std::optional<QString>& dstLocale,
                                  const std::optional<int>& /*options: format conversions are not done*/,
                                  const std::optional<QString>& password) override {
        const QString sourcePassword = password ? daoPassword(*password).value_or(QString()) : QString();
        if (dstLocale) {
            const auto newPassword = daoPassword(*dstLocale);
            if (newPassword && !newPassword->isEmpty() && *newPassword != sourcePassword)
                return failure(engine_code::invalid_argument,
                               QStringLiteral("Changing the database password while compacting is not supported."));
        }
        return runCompaction(registry_, srcName, dstName, sourcePassword);
    }

private:
    std::shared_ptr<StopRegistry> registry_;
};

}  // namespace

NativeDatabaseEngines::NativeDatabaseEngines() : stops_(std::make_shared<StopRegistry>()) {}
NativeDatabaseEngines::~NativeDatabaseEngines() = default;

std::unique_ptr<JetEngine> NativeDatabaseEngines::createJetEngine() { return std::make_unique<NativeJetEngine>(stops_); }
std::unique_ptr<DaoEngine> NativeDatabaseEngines::createDaoEngine() { return std::make_unique<NativeDaoEngine>(stops_); }
void NativeDatabaseEngines::requestStop() { stops_->stopAll(); }

}  // namespace ordovane::platform::native
