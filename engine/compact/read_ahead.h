#pragma once
// A sequence of runs worked on ahead of the one thread that uses them, in order: kept threads take the
// runs in turn while the user works through the ones done, never more than `window` past the one it has
// not yet released, so that memory stays bounded however long the sequence. A user that comes to a run no
// thread has taken yet works it itself, so the sequence always moves on, even with no thread to spare.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <system_error>
#include <vector>

#include "engine/pooled_threads.h"

namespace ordovane::engine::compact {

// Run needs clear(), which empties it and may keep its buffers for the next run in its slot.
template <typename Run>
class ReadAhead {
public:
    // produce(index, worker, run) fills a cleared `run` with run `index`; worker 0 is the user's own thread,
    // the kept ones are numbered from 1 and keep their number throughout. It must not throw.
    using Produce = std::function<void(std::size_t index, unsigned worker, Run& run)>;

    ReadAhead(std::size_t runs, unsigned workers, std::size_t window, Produce produce)
        : runs_(runs), window_(window < 1 ? 1 : window), produce_(std::move(produce)), slots_(window_) {
        for (unsigned w = 1; w <= workers; ++w) {
            {
                std::lock_guard lock(mutex_);
                ++active_;
            }
            try {
                run_on_pooled_thread([this, w] { serve(w); });
            } catch (const std::system_error&) {
                std::lock_guard lock(mutex_);
                --active_;
                break;  // fewer helpers: the user works the runs no one took
            }
        }
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Takes no further runs and waits for those under way.
    ~ReadAhead() {
        std::unique_lock lock(mutex_);
        closing_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return active_ == 0; });
    }

    // Run `index`, once done; runs are taken in order, each released before the next is taken.
    Run& take(std::size_t index) {
        Slot& slot = slots_[index % window_];
        std::unique_lock lock(mutex_);
        if (next_ == index) {  // no one has it yet
            ++next_;
            lock.unlock();
            produce_(index, 0, slot.run);
            lock.lock();
            slot.done = true;
        }
        changed_.wait(lock, [&] { return slot.done; });
        return slot.run;
    }

    // Done with run `index`: its slot is emptied for the run `window` further on.
    void release(std::size_t index) {
        Slot& slot = slots_[index % window_];
        slot.run.clear();
        std::lock_guard lock(mutex_);
        slot.done = false;
        released_ = index + 1;
        changed_.notify_all();
    }

private:
    struct Slot {
        Run run;
        bool done = false;
    };

    void serve(unsigned worker) {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return closing_ || next_ >= runs_ || next_ < released_ + window_; });
            if (closing_ || next_ >= runs_) break;
            const std::size_t index = next_++;
            lock.unlock();
            Slot& slot = slots_[index % window_];
            produce_(index, worker, slot.run);
            lock.lock();
            slot.done = true;
            changed_.notify_all();
        }
        --active_;
        changed_.notify_all();
    }

    const std::size_t runs_;
    const std::size_t window_;
    const Produce produce_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;      // the first run no one has taken
    std::size_t released_ = 0;  // runs before this one are released
    unsigned active_ = 0;       // kept threads still serving
    bool closing_ = false;
};

}  // namespace ordovane::engine::compact
