#pragma once
// What Quit holds over the update commands: one per process, shared by both commands and by the
// program's Quit. Once stopped, a running check or download ends at once, nothing more is asked
// of the network, and no installer starts: a quit or a logout never turns into "install and
// restart". Any thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

#include "base/result.h"

namespace talvane::updates {

class UpdateOperations {
public:
    UpdateOperations() = default;
    UpdateOperations(const UpdateOperations&) = delete;
    UpdateOperations& operator=(const UpdateOperations&) = delete;

    // Counts one running command body for all_ended(), from its start to the end of its scope.
    class Running {
    public:
        explicit Running(UpdateOperations& owner) noexcept;
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        UpdateOperations& m_owner;
    };
    [[nodiscard]] Running begin() noexcept { return Running(*this); }

    // For good; a second call changes nothing. When it returns, no installer is being started and
    // none will be: an installer start that had begun has ended first.
    void stop_all();
    [[nodiscard]] bool stopped() const noexcept { return m_stopped.load(std::memory_order_acquire); }

    // True while no update command body runs: what a quit waits for (bounded) before the loop
    // ends, so that a stopped command's answer can still reach its page.
    [[nodiscard]] bool all_ended() const noexcept { return m_running.load(std::memory_order_acquire) == 0; }

    // Runs `start` unless stop_all() has been called; stop_all() waits while it runs. Answers its
    // result, or the stop's error without running it.
    [[nodiscard]] Status start_unless_stopped(const std::function<Status()>& start);

private:
    std::atomic<bool> m_stopped{false};
    std::atomic<std::size_t> m_running{0};
    // Held by stop_all() and around an installer start, never while waiting for anything else.
    std::mutex m_start_mutex;
};

}  // namespace talvane::updates
