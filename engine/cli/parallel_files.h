#pragma once
// Works through a list of files on several threads: each worker takes the next file not yet taken, and
// `done` is called (one call at a time, on the worker's thread) as each file finishes, so that its result
// can be reported at once. Returns every result in input order, for a summary.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>
#include <vector>

#include "engine/pooled_threads.h"

namespace ordovane::cli {

// The --jobs default: the number of cores this process may use.
inline unsigned default_jobs() { return engine::usable_cores(); }

// How many threads each file may use when `jobs` threads work through `count` files: the jobs shared out
// among the files at work at once, at least one.
inline unsigned threads_per_file(unsigned jobs, std::size_t count) {
    const auto at_once = std::clamp<std::size_t>(count, 1, std::max(jobs, 1u));
    return std::max(1u, static_cast<unsigned>(std::max(jobs, 1u) / at_once));
}

// `work(i, waiting)` produces file i's result. It may call `waiting()` once only the wait for the disk is
// left: the next file then starts on a core of its own, so that `jobs` files are at work on the cores while
// others wait (at most `jobs` more).
using WaitingSignal = std::function<void()>;

template <typename Result>
std::vector<Result> for_each_file(std::size_t count, unsigned jobs,
                                  const std::function<Result(std::size_t, const WaitingSignal&)>& work,
                                  const std::function<void(std::size_t, const Result&)>& done) {
    std::vector<Result> results(count);
    std::atomic<std::size_t> next{0};
    std::mutex report;
    jobs = std::max(jobs, 1u);
    std::counting_semaphore<> cores(jobs);
    auto worker = [&] {
        for (;;) {
            cores.acquire();
            const std::size_t i = next.fetch_add(1);
            if (i >= count) {
                cores.release();
                return;
            }
            bool held = true;
            const WaitingSignal waiting = [&] {
                if (std::exchange(held, false)) cores.release();
            };
            results[i] = work(i, waiting);
            waiting();
            std::lock_guard lock(report);
            done(i, results[i]);
        }
    };
    const auto threads = std::min<std::size_t>(count, std::size_t{2} * jobs);
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();      // this thread works too
    pool.clear();  // joins every worker before the results leave
    return results;
}

}  // namespace ordovane::cli
