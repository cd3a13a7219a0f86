#include "engine/pooled_threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace ordovane::engine {
namespace {

// Kept threads run a little below the thread that started them (Linux keeps a nice value per thread). A
// compaction's copy is its longest chain of work and runs on the caller's thread, while the source's check and
// reader go beside it: on two cores the three would share them evenly and the copy would finish last, alone;
// this way the copy keeps a core and the other two share the second. Work that has a core to itself is not
// slowed.
void yield_to_the_caller() {
    const auto self = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0) ::setpriority(PRIO_PROCESS, self, nice + 5);
}

// Keeps a job off the core its caller was on when it handed the job over, for as long as the job runs (see
// run_on_pooled_thread): the job may run on every other core the thread may use, and the thread's own
// affinity comes back when the job ends. Nothing changes when the thread may use only one core, or the
// caller's core is not known. A kept thread started meanwhile by the job gets the thread's own affinity,
// not the narrowed one (own_affinity: the thread's own while a job narrows it).
thread_local const cpu_set_t* own_affinity = nullptr;

class OffCallersCore {
public:
    explicit OffCallersCore(int caller_cpu) {
        if (caller_cpu < 0 || caller_cpu >= CPU_SETSIZE) return;
        CPU_ZERO(&own_);
        if (::sched_getaffinity(0, sizeof own_, &own_) != 0 || !CPU_ISSET(caller_cpu, &own_) || CPU_COUNT(&own_) < 2)
            return;
        cpu_set_t others = own_;
        CPU_CLR(caller_cpu, &others);
        narrowed_ = ::sched_setaffinity(0, sizeof others, &others) == 0;
        if (narrowed_) own_affinity = &own_;
    }
    ~OffCallersCore() {
        if (!narrowed_) return;
        own_affinity = nullptr;
        ::sched_setaffinity(0, sizeof own_, &own_);
    }
    OffCallersCore(const OffCallersCore&) = delete;
    OffCallersCore& operator=(const OffCallersCore&) = delete;

private:
    cpu_set_t own_;
    bool narrowed_ = false;
};

// A job and the core it keeps off (-1: none).
struct Job {
    std::function<void()> work;
    int caller_cpu = -1;
};

// Every job handed over has a thread of its own to take it: `idle_` counts the waiting threads that no
// queued job is meant for (waiting threads minus queued jobs). Threads are interchangeable, so whichever
// wakes first takes the next job.
class ThreadKeeper {
public:
    ThreadKeeper() {
        // A child made by fork() has none of the kept threads: it starts with none waiting. The lock is
        // held across the fork, so the child's copy is consistent and owned by its one thread.
        ::pthread_atfork([] { keeper().mutex_.lock(); }, [] { keeper().mutex_.unlock(); },
                         [] {
                             ThreadKeeper& k = keeper();
                             new (&k.wake_) std::condition_variable;  // no thread waits on it here
                             k.jobs_.clear();
                             k.idle_ = 0;
                             k.mutex_.unlock();
                         });
    }

    // Never destroyed: kept threads wait on it until the process ends.
    static ThreadKeeper& keeper() {
        static ThreadKeeper* const k = new ThreadKeeper;
        return *k;
    }

    void run(std::function<void()> job, bool off_callers_core) {
        std::lock_guard lock(mutex_);
        if (idle_ == 0) {
            std::optional<cpu_set_t> affinity;
            if (own_affinity) affinity = *own_affinity;
            std::thread(&ThreadKeeper::serve, this, affinity).detach();  // throws std::system_error when it cannot start
        } else {
            --idle_;
        }
        jobs_.push_back(Job{std::move(job), off_callers_core ? ::sched_getcpu() : -1});
        wake_.notify_one();
    }

private:
    void serve(std::optional<cpu_set_t> affinity) {
        if (affinity) ::sched_setaffinity(0, sizeof *affinity, &*affinity);
        yield_to_the_caller();
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            {
                OffCallersCore away(job.caller_cpu);
                job.work();
            }
            job.work = nullptr;  // what the job holds goes before the thread counts as waiting
            lock.lock();
            ++idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    unsigned idle_ = 0;
};

}  // namespace

void run_on_pooled_thread(std::function<void()> job, bool off_callers_core) {
    ThreadKeeper::keeper().run(std::move(job), off_callers_core);
}

void share_out(std::size_t parts, unsigned threads, const std::function<void(std::size_t, unsigned)>& work) {
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::condition_variable done;
        unsigned running = 0;  // kept threads still taking parts
    } shared;
    auto take_parts = [&shared, &work, parts](unsigned worker) {
        for (std::size_t i = shared.next.fetch_add(1); i < parts; i = shared.next.fetch_add(1)) work(i, worker);
    };
    const std::size_t at_once = std::min<std::size_t>(std::max(threads, 1u), parts);
    const unsigned helpers = parts < 2 ? 0 : static_cast<unsigned>(at_once) - 1;
    for (unsigned w = 1; w <= helpers; ++w) {
        {
            std::lock_guard lock(shared.mutex);
            ++shared.running;
        }
        try {
            run_on_pooled_thread([&shared, &take_parts, w] {
                take_parts(w);
                std::lock_guard lock(shared.mutex);
                if (--shared.running == 0) shared.done.notify_all();
            });
        } catch (const std::system_error&) {
            std::lock_guard lock(shared.mutex);
            --shared.running;  // no thread to spare: the others take its parts
            break;
        }
    }
    take_parts(0);
    std::unique_lock lock(shared.mutex);
    shared.done.wait(lock, [&shared] { return shared.running == 0; });
}

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace ordovane::engine
