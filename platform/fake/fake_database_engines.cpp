#include "platform/fake/fake_database_engines.h"

namespace ordovane::platform {

namespace {

EngineOutcome next(std::deque<EngineOutcome>& outcomes) {
    if (outcomes.empty()) return std::nullopt;
    const bool failed = outcomes.front().has_value();
    const EngineFailure failure = failed ? *outcomes.front() : EngineFailure{};
    outcomes.pop_front();
    if (!failed) return std::nullopt;
    return failure;
}

class FakeJet : public JetEngine {
public:
    explicit FakeJet(FakeDatabaseEngines& owner) : owner_(owner) {}
    EngineOutcome CompactDatabase(const QString& sourceConnection, const QString& destConnection) override {
        owner_.jetCalls.push_back({sourceConnection, destConnection});
        if (owner_.onCompact) owner_.onCompact(destConnection);
        return next(owner_.jetOutcomes);
    }

private:
    FakeDatabaseEngines& owner_;
};

class FakeDao : public DaoEngine {
public:
    explicit FakeDao(FakeDatabaseEngines& owner) : owner_(owner) {}
    EngineOutcome CompactDatabase(const QString& srcName, const QString& dstName, const std::optional<QString>& dstLocale,
                                  const std::optional<int>& options, const std::optional<QString>& password) override {
        owner_.daoCalls.push_back({srcName, dstName, dstLocale, options, password});
        if (owner_.onCompact) owner_.onCompact(dstName);
        return next(owner_.daoOutcomes);
    }

private:
    FakeDatabaseEngines& owner_;
};

}  // namespace

std::unique_ptr<JetEngine> FakeDatabaseEngines::createJetEngine() {
    if (!jetAvailable) return nullptr;
    return std::make_unique<FakeJet>(*this);
}

std::unique_ptr<DaoEngine> FakeDatabaseEngines::createDaoEngine() {
    if (!daoAvailable) return nullptr;
    return std::make_unique<FakeDao>(*this);
}

}  // namespace ordovane::platform
