#pragma once
// The database engines the reduction run drives: the Jet and Replication Objects engine ("JRO.JetEngine")
// and the DAO engine. The application runs on the native engine (platform/native/); tests use fakes.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace ordovane::platform {

// Numeric failure codes raised by engine calls (HRESULT values, unsigned).
namespace engine_code {
inline constexpr std::uint32_t unrecognized_format = 0x80004005;  // every file the engine cannot handle
inline constexpr std::uint32_t wrong_password = 0x80040E4D;       // missing or wrong database password
inline constexpr std::uint32_t file_not_found = 0x80070002;       // the source does not exist
inline constexpr std::uint32_t access_denied = 0x80070005;        // the destination cannot be written
inline constexpr std::uint32_t aborted = 0x80004004;              // stopped by requestStop()
inline constexpr std::uint32_t invalid_argument = 0x80070057;     // a connection string that cannot be parsed
}  // namespace engine_code

// A failure raised by an engine call. The description never holds a connection string or a password.
struct EngineFailure {
    std::uint32_t code = 0;
    QString description;
};

// std::nullopt on success.
using EngineOutcome = std::optional<EngineFailure>;

// "JRO.JetEngine": compacts the database described by an OLE DB connection string into the file named by
// "Data Source" of the second.
class JetEngine {
public:
    virtual ~JetEngine() = default;
    virtual EngineOutcome CompactDatabase(const QString& sourceConnection, const QString& destConnection) = 0;
};

// The DAO engine: CompactDatabase(SrcName, DstName[, DstLocale[, Options[, password]]]).
// An omitted optional argument is std::nullopt.
class DaoEngine {
public:
    virtual ~DaoEngine() = default;
    virtual EngineOutcome CompactDatabase(const QString& srcName, const QString& dstName,
                                          const std::optional<QString>& dstLocale = std::nullopt,
                                          const std::optional<int>& options = std::nullopt,
                                          const std::optional<QString>& password = std::nullopt) = 0;
};

// Creates the engine objects, one per call, as the application does with automation objects.
class DatabaseEngines {
public:
    virtual ~DatabaseEngines() = default;
    // nullptr when the engine cannot be created.
    virtual std::unique_ptr<JetEngine> createJetEngine() = 0;
    virtual std::unique_ptr<DaoEngine> createDaoEngine() = 0;
    // Whether the data-access connection class can be created: the environment check's "Access support".
    virtual bool canCreateConnection() = 0;
    // Asks every compaction under way to stop as soon as it can; it then fails with engine_code::aborted
    // and leaves no output behind. Safe to call from any thread.
    virtual void requestStop() = 0;
};

}  // namespace ordovane::platform
