#pragma once
// Runs the default GLib main context in a test until a condition holds, or a generous bound
// passes (a hang becomes a failure; nothing is timed). Main thread only.

#include <glib.h>

#include <functional>

namespace talvane::test_support {

inline constexpr guint kPumpLimitMs = 20000;
inline constexpr guint kPumpWakeMs = 50;

// `done` is asked once a round, so a condition that holds only at one moment is still seen. The
// loop wakes at least every kPumpWakeMs, so a condition that another thread makes true is seen
// even when nothing on the loop stirs.
inline bool pump_until(const std::function<bool()>& done, guint limit_ms = kPumpLimitMs) {
    bool timed_out = false;
    const guint timer = g_timeout_add(
        limit_ms,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timed_out);
    const guint wake = g_timeout_add(kPumpWakeMs, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = done();
    while (!held && !timed_out) {
        g_main_context_iteration(nullptr, TRUE);
        held = done();
    }
    g_source_remove(wake);
    if (!timed_out) {
        g_source_remove(timer);
    }
    return held;
}

}  // namespace talvane::test_support
