#pragma once
// A piece of work either of two threads may do, whichever comes to it first: the other finds it taken and
// goes on with something else, and whoever needs the result waits for it. So the work left at the end goes
// to the thread that is free, however the machine shares its cores between the two.

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <utility>

namespace ordovane::engine::compact {

template <typename T>
class ClaimedWork {
public:
    using Work = std::function<T(const std::atomic<bool>* stop)>;

    explicit ClaimedWork(Work work) : work_(std::move(work)), done_(finished_.get_future()) {}
    ClaimedWork(const ClaimedWork&) = delete;
    ClaimedWork& operator=(const ClaimedWork&) = delete;

    // Does the work unless another call took it first; true when this call did it.
    bool run_unless_taken(const std::atomic<bool>* stop) {
        if (taken_.exchange(true)) return false;
        try {
            result_.emplace(work_(stop));
            finished_.set_value();
        } catch (...) {
            finished_.set_exception(std::current_exception());
        }
        return true;
    }

    // The result, once: the work is done here if nobody took it, else waited for.
    T take(const std::atomic<bool>* stop) {
        run_unless_taken(stop);
        done_.get();
        return std::move(*result_);
    }

private:
    Work work_;
    std::atomic<bool> taken_{false};
    std::optional<T> result_;
    std::promise<void> finished_;
    std::future<void> done_;
};

}  // namespace ordovane::engine::compact
