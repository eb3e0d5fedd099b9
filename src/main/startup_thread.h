#pragma once
// The start-up thread that builds the application context: a thread of its own with an 8 MiB
// stack, since the context is built by deep straight-line construction. Main thread only.

#include <functional>
#include <string>

#include "base/result.h"

namespace talvane::app {

inline constexpr std::size_t kStartupStackBytes = 8 * 1024 * 1024;
inline constexpr std::string_view kStartupThreadName = "talvane-startup";

// Runs `work` on a new thread with that stack and waits for it. Fails with the system's error
// text when the thread cannot be created.
Status run_on_startup_thread(std::function<void()> work);

}  // namespace talvane::app
