#pragma once
// Attaching the taskbar voice toolbar to the main window, once, as the last step of setup.

#include <memory>
#include <string_view>

#include "base/result.h"
#include "bridge/app_shell.h"
#include "taskbar/taskbar.h"

namespace talvane::taskbar {

inline constexpr std::string_view kToolbarUnavailablePrefix = "Taskbar voice controls unavailable: ";
inline constexpr std::string_view kCouldNotAttach = "Could not attach the voice toolbar";

// Opens the window's taskbar entry, hands a new toolbar to the adapter's hook on the window and
// puts the buttons in once (hidden, unless the page has already sent controls). A failure leaves
// nothing installed. Event-loop thread.
Status attach_voice_toolbar(TaskbarHost& host, std::shared_ptr<bridge::AppShell> app, bridge::ShellWindow& window);

// The setup step: attaches the toolbar, or writes "Taskbar voice controls unavailable: " and the
// reason as one line to standard error. Never fails start-up. Event-loop thread.
void report_taskbar_toolbar(TaskbarHost& host, std::shared_ptr<bridge::AppShell> app, bridge::ShellWindow& window);

}  // namespace talvane::taskbar
