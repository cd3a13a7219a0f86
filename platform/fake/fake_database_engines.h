#pragma once
// Scriptable database engines for tests: each call is recorded and answered with the outcome set for it.

#include "platform/database_engine.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

namespace ordovane::platform {

struct JetCall {
    QString sourceConnection;
    QString destConnection;
};

struct DaoCall {
    QString srcName;
    QString dstName;
    std::optional<QString> dstLocale;
    std::optional<int> options;
    std::optional<QString> password;
};

class FakeDatabaseEngines : public DatabaseEngines {
public:
    bool jetAvailable = true;
    bool daoAvailable = true;
    bool connectionAvailable = true;
    // Outcomes handed out in order; success when the queue is empty.
    std::deque<EngineOutcome> jetOutcomes;
    std::deque<EngineOutcome> daoOutcomes;
    // Runs at each compaction before its outcome, e.g. to write the destination file.
    std::function<void(const QString& destination)> onCompact;

    std::vector<JetCall> jetCalls;
    std::vector<DaoCall> daoCalls;
    int stopRequests = 0;

    std::unique_ptr<JetEngine> createJetEngine() override;
    std::unique_ptr<DaoEngine> createDaoEngine() override;
    bool canCreateConnection() override { return connectionAvailable; }
    void requestStop() override { ++stopRequests; }
};

}  // namespace ordovane::platform
