#pragma once
// Threads kept for the next piece of background work. Starting a thread (its stack, its first touches of
// fresh memory, its own malloc arena) costs more than many of the passes handed to one, and a batch of small
// files hands over several per file; a kept thread comes with its memory already in use.
//
// A job goes to a waiting thread, or to a new one when none waits: jobs never queue behind one another, so a
// job may wait for another without a deadlock. Threads are kept for the life of the process; a child made by
// fork() starts with none. They run at a slightly lower priority than the thread that started them, so that the
// caller's own work goes first when there are fewer cores than threads.

#include <cstddef>
#include <functional>

namespace ordovane::engine {

// The cores this process may run on (its CPU affinity, which taskset and container cpusets narrow), at
// least 1; the machine's count where the affinity cannot be read.
unsigned usable_cores();

// Runs `job` on a kept thread. Throws std::system_error when no thread waits and none can be started.
// `off_callers_core`: the job keeps off the core the caller is on now, for a caller that goes on working
// beside it on a machine of few cores. The scheduler tends to wake a thread on its waker's core, and with
// two cores the two would take turns on one while the other idled (a churned 12 MiB file's compaction on
// two cores: 11.2 -> 9.0 ms). Not for jobs handed out by the several: those kept off one core crowd the
// others while it idles whenever its thread waits (three cores, a 100 MiB file: 59 -> 65 ms).
void run_on_pooled_thread(std::function<void()> job, bool off_callers_core = false);

// Runs work(part, worker) for every part in [0, parts) on up to `threads` threads at once, the caller's
// among them (worker 0; the kept ones are numbered from 1), each taking the next part not yet taken, and
// returns once every part is done. A worker keeps its number for all the parts it takes, so that it may
// keep what it needs (a file handle, buffers) from one part to the next. Fewer threads take part when no
// more can be started; with one, or one part, everything runs on the caller's. `work` must not throw.
void share_out(std::size_t parts, unsigned threads, const std::function<void(std::size_t part, unsigned worker)>& work);

}  // namespace ordovane::engine
