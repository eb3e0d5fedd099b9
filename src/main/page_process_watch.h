#pragma once
// Hands the end of `main`'s web process to PageProcessRecovery (page_process_recovery.h), and the
// engine's word on whether it answers to PageHangWatch (page_hang_watch.h), which ends a process
// that hangs; through the shell's window.

#include <string>

#include "bridge/shell_types.h"

namespace talvane::app {

// `launcher_url` is the URL `main` reported right after setup built it. Event-loop thread, once;
// a failure is written to standard error only (the window then works without the recovery).
void watch_page_process(shell::WindowHandle& window, const std::string& launcher_url);

}  // namespace talvane::app
