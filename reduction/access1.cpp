#include "reduction/access1.h"

#include "app/config.h"
#include "app/locations.h"
#include "reduction/connection_strings.h"

#include <memory>
#include <optional>

namespace ordovane::reduction {

namespace {

using platform::EngineFailure;
using platform::EngineOutcome;

// "Invalid class string": the engine object cannot be created.
constexpr std::uint32_t engine_not_created = 0x800401F3;

const QString crlf = QStringLiteral("\r\n");

}  // namespace

QString unrecognizedFormatMessage(const QString& listPath) {
    return QStringLiteral("Error #185519: Unrecognized database format: ") + crlf + listPath + crlf +
           QStringLiteral("Please email ") + app::config::support_email +
           QStringLiteral(" with a screenshot of this message if you have any questions.");
}

Access1::Access1(platform::DatabaseEngines& engines, EngineCalls& calls, common::FileProcedures& files,
                 TemporaryArea& area, platform::EventPump& events, platform::MessageBox& messageBox,
                 app::ErrorReport& report)
    : engines_(engines), calls_(calls), files_(files), area_(area), events_(events), messageBox_(messageBox),
      report_(report) {}

QString Access1::workFile() const { return workFolder_ + QStringLiteral("/Temp.mdb"); }

bool Access1::CompactDatabase(const QString& temporaryCopy, const QString& password, const QString& listPath) {
    app::Guard guard(report_, app::location::compact_database);
    const QString work = workFile();
    std::unique_ptr<platform::JetEngine> jet;
    EngineOutcome failure;

    // The work up to the copy back: the first failure ends it and is looked at below; it is not reported.
    [&] {
        if (!area_.setNormalAttributes(temporaryCopy)) {
            failure = EngineFailure{platform::engine_code::file_not_found, QStringLiteral("The file cannot be found.")};
            return;
        }
        guard.step(102, [&] { events_.processPendingEvents(); });

        const auto compactWithJet = [&](Provider provider) -> EngineOutcome {
            if (!jet) jet = engines_.createJetEngine();
            if (!jet) return EngineFailure{engine_not_created, QStringLiteral("The engine cannot be created.")};
            const QString source = sourceConnection(provider, temporaryCopy, password);
            const QString dest = destConnection(provider, work);
            return calls_.run([&] { return jet->CompactDatabase(source, dest); });
        };
        if (temporaryCopy.right(5).toLower() == QLatin1String("accdb")) {
            bool keepPassword = true;
            const bool ok = CompactWithDao(temporaryCopy, password, work, keepPassword);
            if (!ok) failure = compactWithJet(Provider::Ace12);
        } else {
            failure = compactWithJet(Provider::Jet4);
        }
        if (failure) return;

        guard.step(108, [&] {
            events_.processPendingEvents();
            files_.DeleteFileSafe(temporaryCopy);
            events_.processPendingEvents();
        });
        if (!files_.CopyFile(work, temporaryCopy, platform::CopyKind::scratch)) {
            failure = EngineFailure{platform::engine_code::access_denied,
                                    QStringLiteral("The compacted database cannot be copied back.")};
            return;
        }
        guard.step(110, [&] { events_.processPendingEvents(); });
    }();

    guard.step(112, [&] {
        if (failure && failure->code == platform::engine_code::unrecognized_format)
            messageBox_.show(unrecognizedFormatMessage(listPath), QStringLiteral("Application Error"),
                             platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
    });
    guard.step(114, [&] { files_.DeleteFileSafe(work); });
    guard.step(116, [&] { jet.reset(); });
    return !failure;
}

bool Access1::CompactWithDao(const QString& source, const QString& password, const QString& destination,
                             bool& keepPassword) {
    bool failed = false;
    std::unique_ptr<platform::DaoEngine> dao;
    try {
        dao = engines_.createDaoEngine();
    } catch (...) {
    }
    if (!dao) return false;
    try {
        EngineOutcome outcome;
        if (password.isEmpty()) {
            outcome = calls_.run([&] { return dao->CompactDatabase(source, destination); });
        } else if (keepPassword) {
            const QString argument = daoPasswordArgument(password);
            outcome = calls_.run([&] { return dao->CompactDatabase(source, destination, argument, std::nullopt, argument); });
        } else {
            const QString argument = daoPasswordArgument(password);
            outcome = calls_.run(
                [&] { return dao->CompactDatabase(source, destination, std::nullopt, std::nullopt, argument); });
        }
        if (outcome) failed = true;
    } catch (...) {
        failed = true;
    }
    dao.reset();
    return !failed;
}

}  // namespace ordovane::reduction
