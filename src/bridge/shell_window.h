#pragma once
// A window of the shell as the program's logic sees it (setup, the tray, the policies, the
// toolbar): what that logic does to a window, and nothing of the toolkit. The shell's
// shell::WindowHandle implements it; unit tests use fakes. ARCHITECTURE.md names the window's
// other faces (GtkWebViewWindow, WindowHandle, CallingWindow).

#include <string>

#include "base/result.h"

namespace talvane::bridge {

// Any thread; requests made from another thread are carried out on the event-loop thread in the
// order they were made.
class ShellWindow {
public:
    virtual ~ShellWindow() = default;
    virtual Result<std::string> url() const = 0;
    virtual Status unminimize() = 0;
    virtual Status show() = 0;
    virtual Status set_focus() = 0;
    virtual Status hide() = 0;
    // Evaluates one script in the window's current page.
    virtual Status eval(const std::string& script) = 0;
    virtual std::string label() const = 0;
    // Asks the web view to load `url` as a top-level navigation.
    virtual Status navigate(const std::string& url) = 0;
};

}  // namespace talvane::bridge
