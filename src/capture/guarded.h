#pragma once
// A value behind a mutex that remembers a holder that failed: when an exception leaves a scope
// while it holds the lock, the lock is poisoned and every later lock() is refused. The capture
// tables answer "busy" instead of working on a table that was left half-changed.

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace talvane::capture {

template <typename T>
class Guarded {
public:
    template <typename... Args>
    explicit Guarded(Args&&... args) : m_value(std::forward<Args>(args)...) {}

    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Access to the value while the lock is held. Release it on the thread that took it.
    class Lock {
    public:
        Lock(Lock&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)),
              m_lock(std::move(other.m_lock)),
              m_exceptions(other.m_exceptions) {}
        Lock& operator=(Lock&&) = delete;
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        ~Lock() {
            // Runs before m_lock lets go, so the flag is written under the lock.
            if (m_owner != nullptr && std::uncaught_exceptions() > m_exceptions) {
                m_owner->m_poisoned = true;
            }
        }

        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

    private:
        friend Guarded;
        Lock(Guarded& owner, std::unique_lock<std::mutex> lock)
            : m_owner(&owner), m_lock(std::move(lock)), m_exceptions(std::uncaught_exceptions()) {}

        Guarded* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
    };

    // Waits for the lock. Nothing when an earlier holder failed while holding it; the lock is then
    // released again at once, and stays refused for the life of the value.
    std::optional<Lock> lock() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_poisoned) {
            return std::nullopt;
        }
        return Lock(*this, std::move(lock));
    }

private:
    std::mutex m_mutex;
    bool m_poisoned = false;
    T m_value;
};

}  // namespace talvane::capture
