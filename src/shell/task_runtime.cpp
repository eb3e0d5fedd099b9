#include "shell/task_runtime.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

namespace talvane::shell {
namespace {

constexpr std::size_t kTaskThreadsCap = 4;
constexpr std::size_t kBlockingThreadsMin = 1;
constexpr std::size_t kBlockingThreadsMax = 64;

void report_failure(const char* what) {
    std::fprintf(stderr, "%s%s\n", kBackgroundTaskFailed.data(), what);
    std::fflush(stderr);
}

// No exception leaves a worker: the job's failure becomes one line on standard error.
void run_job(std::function<void()>& job) {
    try {
        job();
    } catch (const std::exception& failure) {
        report_failure(failure.what());
    } catch (...) {
        report_failure("unknown exception");
    }
}

std::size_t task_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores == 0 ? 2 : cores, 2, kTaskThreadsCap);
}

}  // namespace

WorkerPool::WorkerPool(std::string_view name, std::size_t min_threads, std::size_t max_threads)
    : m_name(name), m_max_threads(std::max(max_threads, min_threads)) {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < min_threads; ++i) {
        m_threads.emplace_back([this] { work(); });
    }
}

WorkerPool::~WorkerPool() { shut_down(); }

bool WorkerPool::push(std::function<void()> job) {
    std::lock_guard lock(m_mutex);
    if (m_stopping) {
        return false;
    }
    m_queue.push_back(std::move(job));
    if (m_idle < m_queue.size() && m_threads.size() < m_max_threads) {
        m_threads.emplace_back([this] { work(); });
    }
    m_ready.notify_one();
    return true;
}

void WorkerPool::shut_down() {
    std::vector<std::thread> threads;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_queue);
        threads.swap(m_threads);
    }
    m_ready.notify_all();
    for (std::thread& thread : threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    // The dropped jobs release what they hold (answer slots, channels) here, outside the lock.
    dropped.clear();
}

void WorkerPool::work() {
    // Linux keeps 15 characters of a thread name.
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    std::unique_lock lock(m_mutex);
    while (true) {
        ++m_idle;
        m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        if (m_stopping) {
            return;
        }
        std::function<void()> job = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        run_job(job);
        job = nullptr;  // release what the job held before taking the lock again
        lock.lock();
    }
}

ShellTaskRuntime::ShellTaskRuntime()
    : m_tasks("talvane-task", task_threads(), task_threads()),
      m_blocking("talvane-blocking", kBlockingThreadsMin, kBlockingThreadsMax) {}

ShellTaskRuntime::~ShellTaskRuntime() { shut_down(); }

void ShellTaskRuntime::spawn(std::function<void()> task) { (void)m_tasks.push(std::move(task)); }

void ShellTaskRuntime::spawn_blocking(std::function<void()> work) { (void)m_blocking.push(std::move(work)); }

void ShellTaskRuntime::shut_down() {
    m_tasks.shut_down();
    m_blocking.shut_down();
}

}  // namespace talvane::shell
