#pragma once
// Works through a list of files on several threads: each worker takes the next file not yet taken, and
// `done` is called (one call at a time, on the worker's thread) as each file finishes, so that its result
// can be reported at once. Returns every result in input order, for a summary.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ordovane::cli {

// The --jobs default: the number of cores, at least 1.
inline unsigned default_jobs() { return std::max(1u, std::thread::hardware_concurrency()); }

template <typename Result>
std::vector<Result> for_each_file(std::size_t count, unsigned jobs, const std::function<Result(std::size_t)>& work,
                                  const std::function<void(std::size_t, const Result&)>& done) {
    std::vector<Result> results(count);
    std::atomic<std::size_t> next{0};
    std::mutex report;
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            results[i] = work(i);
            std::lock_guard lock(report);
            done(i, results[i]);
        }
    };
    const unsigned threads = static_cast<unsigned>(std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(count, 1)));
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();      // this thread works too
    pool.clear();  // joins every worker before the results leave
    return results;
}

}  // namespace ordovane::cli
