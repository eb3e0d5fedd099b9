#pragma once
// SIGTERM (a desktop logout), SIGINT and SIGHUP taken into the event loop instead of ending the
// process where it stands. Internal to the shell; event-loop thread.

#include <glib.h>

#include <functional>
#include <vector>

namespace talvane::shell::detail {

// While it lives, each of the three signals calls `on_signal` on the event loop; removes its
// handlers when destroyed.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void()> on_signal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::function<void()> m_on_signal;
    std::vector<guint> m_sources;
};

}  // namespace talvane::shell::detail
