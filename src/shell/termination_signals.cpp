#include "shell/termination_signals.h"

#include <glib-unix.h>

#include <csignal>
#include <utility>

#include "base/callback_boundary.h"

namespace talvane::shell::detail {

namespace {

gboolean on_termination_signal(gpointer data) {
    run_at_callback_boundary("termination signal handler", [data] { (*static_cast<std::function<void()>*>(data))(); });
    // Stays installed: a second signal while the program winds down asks the same again.
    return G_SOURCE_CONTINUE;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> on_signal) : m_on_signal(std::move(on_signal)) {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        m_sources.push_back(g_unix_signal_add(signal_number, on_termination_signal, &m_on_signal));
    }
}

TerminationSignals::~TerminationSignals() {
    for (guint source : m_sources) {
        g_source_remove(source);
    }
}

}  // namespace talvane::shell::detail
