#pragma once
// The database engines of platform/database_engine.h, served by our own engine: both the Jet engine
// and the DAO engine compact with engine/compact. Every file keeps its own format (Access 97 stays
// Access 97): the "Engine Type" asked for is not converted to.

#include <memory>

#include "platform/database_engine.h"

namespace ordovane::platform::native {

struct StopRegistry;

class NativeDatabaseEngines final : public DatabaseEngines {
public:
    NativeDatabaseEngines();
    ~NativeDatabaseEngines() override;

    std::unique_ptr<JetEngine> createJetEngine() override;
    std::unique_ptr<DaoEngine> createDaoEngine() override;
    // Our own engine needs no installed data-access classes.
    bool canCreateConnection() override { return true; }
    void requestStop() override;

private:
    std::shared_ptr<StopRegistry> stops_;
};

}  // namespace ordovane::platform::native
