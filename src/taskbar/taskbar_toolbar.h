#pragma once
// The taskbar voice toolbar of the main window. Placeholder until taskbar voice controls land:
// attaching does nothing yet, so there is never a failure to report.

#include <string_view>

namespace talvane::taskbar {

// Attaches the voice toolbar to the window with this label and writes
// "Taskbar voice controls unavailable: " and the reason to standard error when it cannot.
// Never fails start-up. Event-loop thread.
void report_taskbar_toolbar(std::string_view window_label);

}  // namespace talvane::taskbar
