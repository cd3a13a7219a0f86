#pragma once
// Runs one piece of work on a second thread while the caller goes on. The work is handed a stop flag of
// its own: the destructor raises it and waits, so an early return of the caller never leaves the work
// running, and get() passes the caller's stop flag on while it waits. When no thread can be started, the
// work runs in get() instead.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <system_error>

namespace ordovane::engine::compact {

template <typename T>
class BackgroundTask {
public:
    using Work = std::function<T(const std::atomic<bool>* stop)>;

    explicit BackgroundTask(Work work) : work_(std::move(work)) {
        try {
            future_ = std::async(std::launch::async, [this] { return work_(&quit_); });
        } catch (const std::system_error&) {
            // No thread to spare: get() does the work.
        }
    }
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;
    ~BackgroundTask() {
        quit_ = true;
        if (future_.valid()) future_.wait();
    }

    // The work's result, once. While waiting, a raised `stop` is passed on to the work.
    T get(const std::atomic<bool>* stop) {
        if (!future_.valid()) return work_(stop);
        while (future_.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            if (stop && stop->load()) quit_ = true;
        return future_.get();
    }

private:
    Work work_;
    std::atomic<bool> quit_{false};
    std::future<T> future_;
};

}  // namespace ordovane::engine::compact
