#pragma once
// The shell's asynchronous runtime: a small fixed pool of worker threads for the commands that run
// as tasks, and a separate pool for their blocking work that grows while all its threads are busy.
// The shell starts it before the event loop runs and joins it when the loop has ended.
//
// Threads: spawn and spawn_blocking may be called from any thread, also from a task. shut_down is
// called once, by the owner, from a thread that is not one of the pools'.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/page_command.h"

namespace talvane::shell {

// The line our runtime writes to standard error when a task or a blocking job ends with an
// exception; the exception's own text follows.
inline constexpr std::string_view kBackgroundTaskFailed = "Background task failed: ";

// A queue of jobs served by worker threads. Jobs run in the order they were queued (several at a
// time, one per worker).
class WorkerPool {
public:
    // `min_threads` start at once; while every worker is busy a new one starts, up to
    // `max_threads`. Workers are named `name` (as far as the system keeps names).
    WorkerPool(std::string_view name, std::size_t min_threads, std::size_t max_threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False once shut down: the job is dropped.
    bool push(std::function<void()> job);

    // Stops taking jobs, drops the queued ones that have not started, and waits for those that
    // run. Idempotent.
    void shut_down();

private:
    void work();

    std::string m_name;
    std::size_t m_max_threads;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

class ShellTaskRuntime final : public TaskRuntime, public BlockingPool {
public:
    ShellTaskRuntime();
    ~ShellTaskRuntime() override;

    void spawn(std::function<void()> task) override;
    void spawn_blocking(std::function<void()> work) override;

    // Tasks first (they may still hand work to the blocking pool), then the blocking pool.
    void shut_down();

private:
    WorkerPool m_tasks;
    WorkerPool m_blocking;
};

}  // namespace talvane::shell
