#pragma once
// Start-up of the running application: the setup routine the shell calls once the event loop is
// ready, and the single-instance hand-over. Platform-free.

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "bridge/app_shell.h"

namespace talvane::app {

inline constexpr std::string_view kMissingTrayIcon = "Missing Talvane tray icon";
inline constexpr std::string_view kNoWindowEntry = "the configuration has no window entry";

// What `main`'s page keeps doing while the window is hidden or in the background: its timers keep
// full rate and its renderer keeps going (the engine's equivalents of the switches
// --disable-background-timer-throttling and --disable-renderer-backgrounding).
inline constexpr shell::HiddenPageActivity kMainHiddenPageActivity{.full_rate_timers = true,
                                                                    .running_animations = true};

// Builds the tray and the window `main`. Event-loop thread, once, before any window exists.
// Answers the first failing step's error; the shell then ends start-up.
Status setup_application(const std::shared_ptr<AppShell>& app);

// A second launch of the program: brings `main` forward; its arguments and working directory are
// not read. Event-loop thread.
void on_second_instance(AppShell& app, std::vector<std::string> arguments, std::string working_directory);

}  // namespace talvane::app
