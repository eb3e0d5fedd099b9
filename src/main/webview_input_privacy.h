#pragma once
// Turns off the web view's default context menus and built-in error page (WebKitGTK keeps no
// autofill data and saves no passwords: those steps have nothing to do) and reports every
// completed top-level navigation to connection recovery (connection_recovery.h), through the
// shell's window operations.

#include <string>

#include "bridge/shell_types.h"

namespace talvane::app {

// Runs on the event-loop thread inside the shell's request, with the window's native web view;
// reports its own failures on standard error only.
void apply_webview_input_privacy(shell::WindowHandle& window, const std::string& url, shell::NativeWebView& webview);

}  // namespace talvane::app
