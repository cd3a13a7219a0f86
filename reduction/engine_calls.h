#pragma once
// How a compaction call reaches the engine. The application runs each call on a worker thread while the
// user-interface thread waits and lets window events run, so the windows repaint through a long
// compaction; tests call the engine directly.

#include "platform/database_engine.h"
#include "platform/event_pump.h"

#include <atomic>
#include <functional>

namespace ordovane::reduction {

class EngineCalls {
public:
    virtual ~EngineCalls() = default;
    // Runs one engine call and returns its outcome. An exception thrown by the call reaches the caller.
    virtual platform::EngineOutcome run(const std::function<platform::EngineOutcome()>& call) = 0;
};

class DirectEngineCalls final : public EngineCalls {
public:
    platform::EngineOutcome run(const std::function<platform::EngineOutcome()>& call) override { return call(); }
};

class WorkerThreadEngineCalls final : public EngineCalls {
public:
    WorkerThreadEngineCalls(platform::EventPump& events, platform::DatabaseEngines& engines)
        : events_(events), engines_(engines) {}

    // Waits for the call on a worker thread, letting window events run meanwhile.
    platform::EngineOutcome run(const std::function<platform::EngineOutcome()>& call) override;

    // From now on every call under way or to come is asked to stop, until clearStop().
    void requestStop();
    void clearStop() { stop_.store(false); }

private:
    platform::EventPump& events_;
    platform::DatabaseEngines& engines_;
    std::atomic<bool> stop_{false};
};

}  // namespace ordovane::reduction
