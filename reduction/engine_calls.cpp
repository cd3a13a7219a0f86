#include "reduction/engine_calls.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace ordovane::reduction {

namespace {

struct CallState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    platform::EngineOutcome outcome;
    std::exception_ptr error;
};

constexpr auto event_interval = std::chrono::milliseconds(15);

}  // namespace

platform::EngineOutcome WorkerThreadEngineCalls::run(const std::function<platform::EngineOutcome()>& call) {
    // After a stop no new call starts (the .accdb fallback would otherwise begin a second compaction).
    if (stop_.load()) return platform::EngineFailure{platform::engine_code::aborted, QStringLiteral("Stopped.")};
    auto state = std::make_shared<CallState>();
    std::thread worker([state, &call] {
        platform::EngineOutcome outcome;
        std::exception_ptr error;
        try {
            outcome = call();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(state->mutex);
        state->outcome = std::move(outcome);
        state->error = error;
        state->done = true;
        state->finished.notify_all();
    });
    for (;;) {
        {
            std::unique_lock lock(state->mutex);
            if (state->finished.wait_for(lock, event_interval, [&] { return state->done; })) break;
        }
        events_.processPendingEvents();
        // A stop asked for before the engine registered its compaction would be missed: repeat it.
        if (stop_.load()) engines_.requestStop();
    }
    worker.join();
    if (state->error) std::rethrow_exception(state->error);
    return state->outcome;
}

void WorkerThreadEngineCalls::requestStop() {
    stop_.store(true);
    engines_.requestStop();
}

}  // namespace ordovane::reduction
