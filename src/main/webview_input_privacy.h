#pragma once
// Turns off the web view's default context menus, built-in error page, autofill and password
// saving and hooks its navigation-completed event for connection recovery. Placeholder: written
// by a later change; until then it leaves WebKit's defaults.

#include <string>

#include "shell/shell_types.h"

namespace talvane::app {

// Runs on the event-loop thread inside the shell's request, with the window's native web view;
// reports its own failures on standard error only.
void apply_webview_input_privacy(shell::WebViewWindow& window, const std::string& url, shell::NativeWebView& webview);

}  // namespace talvane::app
