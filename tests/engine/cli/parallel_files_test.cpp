// Files worked through several at a time: results in input order, every file reported once, no more files
// at work than jobs, and a file that only waits for the disk lets the next one start.

#include "engine/cli/parallel_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

namespace ordovane::cli {
namespace {

using namespace std::chrono_literals;

TEST(ParallelFiles, ResultsComeInInputOrderAndEachFileIsReportedOnce) {
    for (unsigned jobs : {1u, 3u, 8u}) {
        std::multiset<std::size_t> reported;
        const auto results = for_each_file<std::size_t>(
            40, jobs, [](std::size_t i, const WaitingSignal&) { return i * 7; },
            [&](std::size_t i, const std::size_t& r) {
                EXPECT_EQ(r, i * 7);
                reported.insert(i);
            });
        ASSERT_EQ(results.size(), 40u);
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i], i * 7) << jobs;
            EXPECT_EQ(reported.count(i), 1u) << jobs;
        }
    }
    EXPECT_TRUE((for_each_file<int>(0, 2, [](std::size_t, const WaitingSignal&) { return 1; }, [](std::size_t, const int&) {}))
                    .empty());
}

TEST(ParallelFiles, NoMoreFilesAreAtWorkThanJobs) {
    std::atomic<int> at_work{0}, most{0};
    for_each_file<int>(
        30, 2,
        [&](std::size_t, const WaitingSignal& waiting) {
            const int now = ++at_work;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
            std::this_thread::sleep_for(1ms);
            --at_work;
            waiting();
            std::this_thread::sleep_for(1ms);  // the wait for the disk, beside the next file's work
            return 0;
        },
        [](std::size_t, const int&) {});
    EXPECT_GE(most.load(), 1);
    EXPECT_LE(most.load(), 2);
}

// With one job, the second file starts while the first waits, and only once the first said it waits.
TEST(ParallelFiles, AFileThatOnlyWaitsLetsTheNextOneStart) {
    std::promise<void> second_started;
    auto started = second_started.get_future();
    std::atomic<bool> first_waiting{false};
    bool first_saw_second = false, second_after_signal = false;
    for_each_file<int>(
        2, 1,
        [&](std::size_t i, const WaitingSignal& waiting) {
            if (i == 0) {
                first_waiting = true;
                waiting();
                first_saw_second = started.wait_for(10s) == std::future_status::ready;
            } else {
                second_after_signal = first_waiting.load();
                second_started.set_value();
            }
            return 0;
        },
        [](std::size_t, const int&) {});
    EXPECT_TRUE(first_saw_second);
    EXPECT_TRUE(second_after_signal);
}

TEST(ParallelFiles, EachFileGetsItsShareOfTheJobs) {
    struct Case {
        unsigned jobs;
        std::size_t files;
        unsigned threads;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{2, 1, 2}, Case{2, 2, 1}, Case{2, 200, 1}, Case{4, 2, 2}, Case{4, 3, 1},
                          Case{8, 3, 2}, Case{0, 5, 1}, Case{2, 0, 2}})
        EXPECT_EQ(threads_per_file(c.jobs, c.files), c.threads) << c.jobs << " jobs, " << c.files << " files";
}

}  // namespace
}  // namespace ordovane::cli
