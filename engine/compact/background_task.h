#pragma once
// Runs one piece of work on a second thread (a kept one: pooled_threads.h) while the caller goes on. The
// work is handed a stop flag of its own: the destructor raises it and waits, so an early return of the
// caller never leaves the work running, and get() passes the caller's stop flag on while it waits. When no
// thread can be started, or the caller asks for it (work too short to be worth a thread), the work runs in
// get() instead.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <system_error>

#include "engine/pooled_threads.h"

namespace ordovane::engine::compact {

// Whether the passes over a file of this size get threads of their own, when the caller allows `threads`
// at once: never with one; below 256 KiB, starting and ending the threads costs about as much as the passes
// they would take off the caller's thread.
inline bool worth_threads(std::uint64_t file_bytes, unsigned threads) {
    return threads > 1 && file_bytes >= 256 * 1024;
}

template <typename T>
class BackgroundTask {
public:
    using Work = std::function<T(const std::atomic<bool>* stop)>;

    // `off_callers_core`: the work keeps off the caller's core (run_on_pooled_thread), for work beside a
    // caller that goes on working.
    explicit BackgroundTask(Work work, bool on_second_thread = true, bool off_callers_core = false)
        : work_(std::move(work)) {
        if (!on_second_thread) return;
        auto task = std::make_shared<std::packaged_task<T()>>([this] { return work_(&quit_); });
        future_ = task->get_future();
        try {
            run_on_pooled_thread([task] { (*task)(); }, off_callers_core);
        } catch (const std::system_error&) {
            future_ = {};  // no thread to spare: get() does the work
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
