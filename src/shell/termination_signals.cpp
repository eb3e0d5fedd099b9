#include "shell/termination_signals.h"

#include <glib-unix.h>

#include <signal.h>

#include <atomic>
#include <csignal>
#include <utility>

#include "base/callback_boundary.h"

namespace talvane::shell::detail {

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Set from a signal handler, read on the main thread.
std::atomic<bool> early_signal_seen{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void remember_termination_signal(int) { early_signal_seen.store(true); }

gboolean on_termination_signal(gpointer data) {
    run_at_callback_boundary("termination signal handler", [data] { (*static_cast<std::function<void()>*>(data))(); });
    // Stays installed: a second signal while the program winds down asks the same again.
    return G_SOURCE_CONTINUE;
}

}  // namespace

void remember_early_termination_signals() {
    struct sigaction action {};
    action.sa_handler = remember_termination_signal;
    sigemptyset(&action.sa_mask);
    // Start-up's own system calls carry on rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal_number : kTerminationSignals) {
        sigaction(signal_number, &action, nullptr);
    }
}

TerminationSignals::TerminationSignals(std::function<void()> on_signal) : m_on_signal(std::move(on_signal)) {
    // GLib's handlers replace the early ones here, one signal at a time: a signal from now on is
    // GLib's, one before is in the flag, which is read only once all three are GLib's.
    for (int signal_number : kTerminationSignals) {
        m_sources.push_back(g_unix_signal_add(signal_number, on_termination_signal, &m_on_signal));
    }
    if (early_signal_seen.exchange(false)) {
        // Delivered from the loop like a later signal, after the start-up it interrupted.
        m_early = g_idle_add(
            [](gpointer data) -> gboolean {
                auto* self = static_cast<TerminationSignals*>(data);
                self->m_early = 0;
                on_termination_signal(&self->m_on_signal);
                return G_SOURCE_REMOVE;
            },
            this);
    }
}

TerminationSignals::~TerminationSignals() {
    if (m_early != 0) {
        g_source_remove(m_early);
    }
    for (guint source : m_sources) {
        g_source_remove(source);
    }
}

}  // namespace talvane::shell::detail
