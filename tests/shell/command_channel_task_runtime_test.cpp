// The shell's task runtime on its own: plain threads, no display.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "shell/task_runtime.h"

namespace talvane::shell {
namespace {

// Waits for a count; a generous bound turns a hang into a failure (no timing is asserted).
class Countdown {
public:
    explicit Countdown(int count) : m_count(count) {}
    void arrive() {
        std::lock_guard lock(m_mutex);
        --m_count;
        m_changed.notify_all();
    }
    bool wait() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_count <= 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count;
};

TEST(TaskRuntime, runs_every_task_it_is_given) {
    ShellTaskRuntime runtime;
    Countdown done(200);
    for (int i = 0; i < 100; ++i) {
        runtime.spawn([&done] { done.arrive(); });
        runtime.spawn_blocking([&done] { done.arrive(); });
    }
    EXPECT_TRUE(done.wait());
}

TEST(TaskRuntime, runs_blocking_jobs_side_by_side_when_they_wait_for_each_other) {
    ShellTaskRuntime runtime;
    constexpr int kJobs = 12;
    Countdown all_started(kJobs);
    Countdown all_done(kJobs);
    for (int i = 0; i < kJobs; ++i) {
        runtime.spawn_blocking([&] {
            all_started.arrive();
            (void)all_started.wait();
            all_done.arrive();
        });
    }
    EXPECT_TRUE(all_done.wait());
}

TEST(TaskRuntime, a_task_may_hand_work_to_the_blocking_pool_and_wait_for_it) {
    ShellTaskRuntime runtime;
    Countdown done(8);
    for (int i = 0; i < 8; ++i) {
        runtime.spawn([&runtime, &done] {
            Countdown blocking(1);
            runtime.spawn_blocking([&blocking] { blocking.arrive(); });
            if (blocking.wait()) done.arrive();
        });
    }
    EXPECT_TRUE(done.wait());
}

TEST(TaskRuntime, a_task_that_throws_leaves_the_runtime_working) {
    ShellTaskRuntime runtime;
    Countdown done(2);
    testing::internal::CaptureStderr();
    runtime.spawn([] { throw std::runtime_error("thumbnail encoder broke"); });
    runtime.spawn_blocking([] { throw 7; });
    runtime.spawn([&done] { done.arrive(); });
    runtime.spawn_blocking([&done] { done.arrive(); });
    EXPECT_TRUE(done.wait());
    runtime.shut_down();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Background task failed: thumbnail encoder broke\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Background task failed: unknown exception\n"), std::string::npos) << printed;
}

TEST(TaskRuntime, after_shut_down_a_task_is_released_without_running) {
    ShellTaskRuntime runtime;
    runtime.shut_down();
    auto held = std::make_shared<int>(1);
    std::atomic<bool> ran{false};
    runtime.spawn([held, &ran] { ran = true; });
    runtime.spawn_blocking([held, &ran] { ran = true; });
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace talvane::shell
