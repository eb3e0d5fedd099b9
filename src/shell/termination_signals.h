#pragma once
// SIGTERM (a desktop logout), SIGINT and SIGHUP taken into the event loop instead of ending the
// process where it stands. Internal to the shell; event-loop thread.

#include <glib.h>

#include <functional>
#include <vector>

namespace talvane::shell::detail {

// Keeps the three signals from ending the process until TerminationSignals takes them over; one
// that comes meanwhile is remembered for it. Async-signal-safe handlers only; main thread, first
// thing in main.
void remember_early_termination_signals();

// While it lives, each of the three signals calls `on_signal` on the event loop; removes its
// handlers when destroyed. A signal remembered before it was made calls `on_signal` once the loop
// runs, like one that comes later.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void()> on_signal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::function<void()> m_on_signal;
    std::vector<guint> m_sources;
    guint m_early = 0;
};

}  // namespace talvane::shell::detail
