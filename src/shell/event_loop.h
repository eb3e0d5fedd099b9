#pragma once
// The shell's event loop is GTK's main loop on the process's main thread. Any thread may hand
// work to it here.

#include <chrono>
#include <functional>

#include "base/result.h"

namespace talvane::shell {

// Runs `task` on the event-loop thread: at once when called on that thread, otherwise queued
// behind earlier tasks (tasks from one thread run in the order they were handed over).
// Fails once the loop has ended or before it has started. A task that throws is stopped at the
// loop's boundary and its exception dropped.
Status run_on_event_loop(std::function<void()> task);

// Runs `task` on the event-loop thread once `delay` has passed (never at once, also on that
// thread). Fails once the loop has ended or before it has started; a task still waiting when the
// loop ends is dropped.
Status run_on_event_loop_after(std::chrono::milliseconds delay, std::function<void()> task);

// True on the event-loop thread while the loop is open.
bool is_event_loop_thread();

}  // namespace talvane::shell
