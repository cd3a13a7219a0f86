// The compaction's helpers: the content hash used to compare source and output, the page directory and
// the row moves that index entries are looked up in, the background task that reads the source while
// the output is written, and the runs of rows read ahead of the copy.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "engine/compact/background_task.h"
#include "engine/compact/claimed_work.h"
#include "engine/compact/compactor.h"
#include "engine/compact/read_ahead.h"
#include "engine/compact/row_digest.h"
#include "engine/content_hash.h"
#include "engine/page_directory.h"
#include "engine/pooled_threads.h"

namespace ordovane::engine::compact {
namespace {

std::uint64_t hash_in_pieces(const std::vector<std::uint8_t>& bytes, const std::vector<std::size_t>& cuts) {
    ContentHash h;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        h.add(Bytes(bytes).subspan(at, cut - at));
        at = cut;
    }
    h.add(Bytes(bytes).subspan(at));
    return h.value();
}

// Every page from below the list's first to beyond its last finds exactly the entries of that page, whether
// the directory is dense or the list is spread too thinly for one (the search instead).
TEST(PageDirectory, FindsTheEntriesOfEachPageDenseOrSparse) {
    const std::vector<std::vector<std::uint32_t>> lists = {
        {},
        {7},
        {5, 5, 5, 6, 9, 9, 12},                 // repeats and gaps
        {100, 101, 102, 103, 104, 105},         // no gaps
        {3, 50'000, 50'001, 900'000, 900'000},  // far more pages than entries: no directory
        {1, 2, 4'000, 8'000},                   // a spread the small allowance still covers
    };
    for (const auto& pages : lists) {
        PageDirectory d;
        const auto page_of = [&](std::size_t i) { return pages[i]; };
        d.build(pages.size(), page_of);
        std::vector<std::uint32_t> probes = {0, 1, 2, 3, 4, 99, 106, 49'999, 50'002, 899'999, 900'001, 4'000'000'000u};
        for (std::uint32_t p : pages) probes.insert(probes.end(), {p - 1, p, p + 1});
        for (std::uint32_t page : probes) {
            std::size_t begin = 0, end = 0, count = 0;
            for (std::size_t i = 0; i < pages.size(); ++i)
                if (pages[i] == page) {
                    if (count++ == 0) begin = i;
                    end = i + 1;
                }
            const auto [b, e] = d.find(page, pages.size(), page_of);
            EXPECT_EQ(e - b, count) << "page " << page;
            if (count > 0) {
                EXPECT_EQ(b, begin) << "page " << page;
                EXPECT_EQ(e, end) << "page " << page;
            }
        }
    }
}

// Rows copied out of order (a salvage may place them so) are found all the same.
TEST(RowMoves, FindsEveryMovedRowWhateverTheOrderOfTheMoves) {
    RowMoves moves;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> added = {
        {(9u << 8) | 3, 40}, {(2u << 8) | 0, 41}, {(9u << 8) | 1, 42}, {(2u << 8) | 7, 43}, {(700u << 8) | 255, 44}};
    for (auto [from, to] : added) moves.add(from, to);
    moves.finish();
    for (auto [from, to] : added) EXPECT_EQ(moves.find(from), std::optional<std::uint32_t>(to)) << from;
    for (std::uint32_t missing : {(9u << 8) | 2, (2u << 8) | 1, 5u << 8, (701u << 8) | 0, 0u})
        EXPECT_EQ(moves.find(missing), std::nullopt) << missing;
}

TEST(ContentHash, DependsOnTheBytesNotOnHowTheyWereSplit) {
    std::vector<std::uint8_t> bytes(100);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    const std::uint64_t whole = hash_in_pieces(bytes, {});
    const std::vector<std::vector<std::size_t>> splits = {{1}, {7}, {8}, {9}, {3, 4, 5}, {16, 17, 40, 99}, {0, 0, 50}};
    for (const auto& cuts : splits) EXPECT_EQ(hash_in_pieces(bytes, cuts), whole);
    ContentHash byte_by_byte;
    for (auto b : bytes) byte_by_byte.add(Bytes(&b, 1));
    EXPECT_EQ(byte_by_byte.value(), whole);
}

// Long streams pass through all four states, from any block onward.
TEST(ContentHash, ALongStreamDependsOnItsBytesOnlyAndOnTheirOrder) {
    std::vector<std::uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
    const std::uint64_t whole = hash_in_pieces(bytes, {});
    for (const auto& cuts : std::vector<std::vector<std::size_t>>{
             {16}, {32}, {48}, {64}, {5, 70, 133}, {1, 2, 3, 4, 500}, {63, 127, 191, 255, 999}})
        EXPECT_EQ(hash_in_pieces(bytes, cuts), whole);
    for (std::size_t block : {0u, 1u, 2u, 3u, 4u, 17u, 57u}) {
        auto swapped = bytes;  // this 16-byte block and the next change places
        std::swap_ranges(swapped.begin() + 16 * block, swapped.begin() + 16 * (block + 1), swapped.begin() + 16 * (block + 1));
        EXPECT_NE(hash_in_pieces(swapped, {}), whole) << "block " << block;
        auto apart = bytes;  // the same block four places on: another turn of the same state
        std::swap_ranges(apart.begin() + 16 * block, apart.begin() + 16 * (block + 1), apart.begin() + 16 * (block + 4));
        EXPECT_NE(hash_in_pieces(apart, {}), whole) << "block " << block;
    }
    for (std::size_t i = 0; i < bytes.size(); i += 37) {
        auto changed = bytes;
        changed[i] ^= 0x80;
        EXPECT_NE(hash_in_pieces(changed, {}), whole) << "byte " << i;
    }
}

TEST(ContentHash, SeesEveryByteTheLengthAndTheOrder) {
    std::vector<std::uint8_t> bytes(37, 0x41);
    const std::uint64_t base = hash_in_pieces(bytes, {});
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto changed = bytes;
        changed[i] ^= 0x01;
        EXPECT_NE(hash_in_pieces(changed, {}), base) << "byte " << i;
    }
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_NE(hash_in_pieces(longer, {}), base);  // a trailing zero byte counts
    EXPECT_NE(ContentHash().value(), [] { ContentHash h; std::uint8_t z = 0; h.add(Bytes(&z, 1)); return h.value(); }());
    ContentHash ab, ba;
    ab.add_u64(1);
    ab.add_u64(2);
    ba.add_u64(2);
    ba.add_u64(1);
    EXPECT_NE(ab.value(), ba.value());
}

TEST(ContentHash, TheOneShotHashSeesTheNumberEveryBitAndTheLength) {
    std::set<std::uint64_t> seen;
    std::size_t made = 0;
    auto put = [&](std::uint64_t n, const std::vector<std::uint8_t>& b) {
        seen.insert(ContentHash::of(n, b));
        ++made;
    };
    for (std::size_t length = 0; length <= 40; ++length) put(7, std::vector<std::uint8_t>(length, 0));  // zeros count
    const std::vector<std::uint8_t> key(33, 0x41);  // two whole blocks and one byte
    for (std::size_t i = 0; i < key.size(); ++i)
        for (int bit = 0; bit < 8; ++bit) {
            auto changed = key;
            changed[i] ^= static_cast<std::uint8_t>(1 << bit);
            put(7, changed);
        }
    for (int bit = 0; bit < 64; ++bit) put(7 ^ (std::uint64_t{1} << bit), key);
    EXPECT_EQ(seen.size(), made);
}

// A table read in parts (by two threads) digests as the whole read in one go, however it is cut, and the
// order of its rows still counts.
TEST(RowDigestPart, PartsJoinedInOrderDigestAsTheWholeAndRowOrderCounts) {
    std::vector<std::uint64_t> rows;
    for (std::uint64_t i = 0; i < 40; ++i) rows.push_back(ContentHash::of(i, {}));
    auto digest = [](const std::vector<std::uint64_t>& hashes, std::size_t from, std::size_t to) {
        RowDigestPart part;
        for (std::size_t i = from; i < to; ++i) part.add_row(hashes[i]);
        return part;
    };
    const RowDigestPart whole = digest(rows, 0, rows.size());
    for (std::size_t a = 0; a <= rows.size(); ++a)
        for (std::size_t b = a; b <= rows.size(); b += 7) {
            RowDigestPart joined;  // three parts, any of them empty
            joined.append(digest(rows, 0, a));
            joined.append(digest(rows, a, b));
            joined.append(digest(rows, b, rows.size()));
            EXPECT_EQ(joined.rows, whole.rows);
            EXPECT_EQ(joined.hash(), whole.hash()) << a << " " << b;
        }
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        auto swapped = rows;
        std::swap(swapped[i], swapped[i + 1]);
        EXPECT_NE(digest(swapped, 0, swapped.size()).hash(), whole.hash()) << i;
    }
    auto moved = rows;
    std::rotate(moved.begin(), moved.begin() + 1, moved.end());  // the first row last
    EXPECT_NE(digest(moved, 0, moved.size()).hash(), whole.hash());
}

// Two threads offered the same work: one does it, once; the other's take() waits for that result, and the
// work nobody took is done by take() itself.
TEST(ClaimedWork, IsDoneOnceByWhicheverThreadComesFirstAndWaitedForByTheOther) {
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> runs{0};
        ClaimedWork<int> work([&](const std::atomic<bool>*) {
            ++runs;
            std::this_thread::sleep_for(std::chrono::microseconds(round % 3 * 100));
            return round;
        });
        bool other_did = false;
        std::thread other([&] { other_did = work.run_unless_taken(nullptr); });
        const bool here = work.run_unless_taken(nullptr);
        EXPECT_EQ(work.take(nullptr), round);
        other.join();
        EXPECT_EQ(runs.load(), 1);
        EXPECT_NE(here, other_did);
    }
    int runs = 0;
    ClaimedWork<int> untaken([&](const std::atomic<bool>*) { return ++runs; });
    EXPECT_EQ(untaken.take(nullptr), 1);
    EXPECT_FALSE(untaken.run_unless_taken(nullptr));
    EXPECT_EQ(runs, 1);
}

// Runs as the read-ahead's user sees them: each made once, handed over in order with what was made for
// it, never more of them made and not yet released than the window, whatever the number of helpers
// (none: the user makes every run itself).
TEST(ReadAhead, HandsOverEveryRunOnceInOrderWithinItsWindow) {
    struct Run {
        std::vector<std::size_t> made;  // the index it was made for
        void clear() { made.clear(); }
    };
    for (unsigned workers : {0u, 1u, 3u})
        for (std::size_t window : {1u, 2u, 5u}) {
            constexpr std::size_t kRuns = 60;
            std::atomic<int> made{0}, outstanding{0}, most{0};
            {
                ReadAhead<Run> ahead(kRuns, workers, window, [&](std::size_t i, unsigned, Run& run) {
                    ++made;
                    int now = ++outstanding, seen = most.load();
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                    run.made.push_back(i);
                });
                for (std::size_t i = 0; i < kRuns; ++i) {
                    Run& run = ahead.take(i);
                    ASSERT_EQ(run.made, std::vector<std::size_t>{i}) << workers << " helpers, window " << window;
                    --outstanding;
                    ahead.release(i);
                }
            }
            EXPECT_EQ(made.load(), static_cast<int>(kRuns));
            EXPECT_LE(most.load(), static_cast<int>(window)) << workers << " helpers";
        }
}

// A user that stops early (a failed row) leaves the helpers to finish the runs under way: the destructor
// waits for them, and no run is made after it returns.
TEST(ReadAhead, LeavingEarlyWaitsForTheRunsUnderWay) {
    struct Run {
        int value = 0;
        void clear() { value = 0; }
    };
    std::atomic<int> made_after{0};
    std::atomic<bool> gone{false};
    {
        ReadAhead<Run> ahead(1000, 3, 4, [&](std::size_t i, unsigned, Run& run) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            if (gone) ++made_after;
            run.value = static_cast<int>(i) + 1;
        });
        EXPECT_EQ(ahead.take(0).value, 1);
        ahead.release(0);
        EXPECT_EQ(ahead.take(1).value, 2);
    }
    gone = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(made_after.load(), 0);
}

// The cores counted are those the process may run on: narrowed as taskset narrows them, the count follows.
TEST(UsableCores, FollowTheAffinity) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(usable_cores(), static_cast<unsigned>(CPU_COUNT(&all)));
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core: nothing to narrow";
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < CPU_COUNT(&all) - 1; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &some);
            ++taken;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof(some), &some), 0);
    const unsigned narrowed = usable_cores();
    ASSERT_EQ(::sched_setaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(narrowed, static_cast<unsigned>(CPU_COUNT(&all) - 1));
}

// A job handed over to run beside its caller keeps off the caller's core while it runs, on every other
// core the process may use, and its thread has all of them again once the job is done.
TEST(PooledThreads, AJobBesideItsCallerKeepsOffTheCallersCore) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof(all), &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core: nowhere else to go";
    struct Seen {
        cpu_set_t allowed;
        int cpu = -1;
    };
    auto run_and_wait = [](bool off_callers_core) {
        std::promise<Seen> seen;
        auto result = seen.get_future();
        run_on_pooled_thread(
            [&seen] {
                Seen s;
                CPU_ZERO(&s.allowed);
                ::sched_getaffinity(0, sizeof(s.allowed), &s.allowed);
                s.cpu = ::sched_getcpu();
                seen.set_value(s);
            },
            off_callers_core);
        Seen s = result.get();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the thread is waiting again
        return s;
    };
    run_and_wait(false);  // a kept thread made while this one may use every core
    int caller = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE && caller < 0; ++cpu)
        if (CPU_ISSET(cpu, &all)) caller = cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(caller, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);
    const Seen beside = run_and_wait(true);
    ASSERT_EQ(::sched_setaffinity(0, sizeof(all), &all), 0);
    EXPECT_NE(beside.cpu, caller);
    EXPECT_FALSE(CPU_ISSET(caller, &beside.allowed));
    EXPECT_EQ(CPU_COUNT(&beside.allowed), CPU_COUNT(&all) - 1);
    const Seen after = run_and_wait(false);
    EXPECT_TRUE(CPU_EQUAL(&after.allowed, &all));

    // Jobs the job beside hands out, all at once so that kept threads are started for them from its
    // narrowed thread: each may use every core.
    ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);
    constexpr int kInner = 24;
    std::vector<Seen> inner(kInner);
    std::promise<void> all_seen;
    run_on_pooled_thread(
        [&] {
            std::latch started(kInner + 1);
            std::latch done(kInner);
            for (int i = 0; i < kInner; ++i)
                run_on_pooled_thread([&, i] {
                    CPU_ZERO(&inner[i].allowed);
                    ::sched_getaffinity(0, sizeof(inner[i].allowed), &inner[i].allowed);
                    started.arrive_and_wait();  // none finishes before all are running: each has a thread
                    done.count_down();
                });
            started.arrive_and_wait();
            done.wait();
            all_seen.set_value();
        },
        true);
    all_seen.get_future().wait();
    ASSERT_EQ(::sched_setaffinity(0, sizeof(all), &all), 0);
    for (int i = 0; i < kInner; ++i) EXPECT_TRUE(CPU_EQUAL(&inner[i].allowed, &all)) << "inner job " << i;
}

TEST(BackgroundTask, ReturnsTheWorksResult) {
    BackgroundTask<int> task([](const std::atomic<bool>*) { return 42; });
    EXPECT_EQ(task.get(nullptr), 42);
}

TEST(BackgroundTask, PassesTheCallersStopOnWhileWaiting) {
    std::atomic<bool> stop{true};
    BackgroundTask<bool> task([](const std::atomic<bool>* quit) {
        while (!quit->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    });
    EXPECT_TRUE(task.get(&stop));
}

// Work kept off a second thread runs only when asked for, on the asking thread, with the asker's stop flag.
TEST(BackgroundTask, WorkNotOnASecondThreadRunsInGetAndOnlyThere) {
    int runs = 0;
    std::thread::id ran_on;
    const std::atomic<bool>* seen_stop = nullptr;
    auto work = [&](const std::atomic<bool>* stop) {
        ++runs;
        ran_on = std::this_thread::get_id();
        seen_stop = stop;
        return 7;
    };
    { BackgroundTask<int> unused(work, false); }
    EXPECT_EQ(runs, 0);
    std::atomic<bool> stop{false};
    BackgroundTask<int> task(work, false);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(task.get(&stop), 7);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(seen_stop, &stop);
}

TEST(BackgroundTask, LeavingEarlyStopsTheWorkAndWaitsForIt) {
    std::atomic<bool> finished{false};
    {
        BackgroundTask<int> task([&](const std::atomic<bool>* quit) {
            while (!quit->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            finished = true;
            return 0;
        });
    }
    EXPECT_TRUE(finished.load());
}

// Threads are kept for later work, yet a task never waits in line behind another: two tasks that each need
// the other running at the same time both finish, and again on the threads the first pair left.
TEST(BackgroundTask, TasksRunSideBySideOnKeptThreads) {
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> arrived{0};
        auto meet = [&](const std::atomic<bool>* quit) {
            ++arrived;
            while (arrived.load() < 2 && !quit->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return arrived.load();
        };
        BackgroundTask<int> first(meet);
        BackgroundTask<int> second(meet);
        EXPECT_EQ(first.get(nullptr), 2);
        EXPECT_EQ(second.get(nullptr), 2);
    }
}

// Background work yields to the caller's, which holds the compaction's longest chain (the copy).
TEST(BackgroundTask, RunsAtALowerPriorityThanItsCaller) {
    const auto nice_of_this_thread = [] {
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        return errno == 0 ? nice : -100;
    };
    const int caller = nice_of_this_thread();
    ASSERT_NE(caller, -100);
    if (caller >= 19) GTEST_SKIP() << "the caller already runs at the lowest priority";
    BackgroundTask<int> task([&](const std::atomic<bool>*) { return nice_of_this_thread(); });
    EXPECT_GT(task.get(nullptr), caller);
}

// A child made by fork() has none of its parent's kept threads: its background work still runs, on threads
// of its own, rather than being handed to a thread that is not there.
TEST(BackgroundTask, RunsInAChildMadeByForkAfterTheParentKeptThreads) {
    {
        BackgroundTask<int> warm([](const std::atomic<bool>*) { return 1; });
        ASSERT_EQ(warm.get(nullptr), 1);  // its thread now waits, kept
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        BackgroundTask<int> task([](const std::atomic<bool>*) { return 42; });
        ::_exit(task.get(nullptr) == 42 ? 0 : 1);
    }
    int status = 0;
    pid_t done = 0;
    for (int waited_ms = 0; waited_ms < 20000 && done == 0; waited_ms += 10) {
        done = ::waitpid(child, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child's background work never ran";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ordovane::engine::compact
