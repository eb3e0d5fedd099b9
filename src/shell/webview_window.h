#pragma once
// A top-level window holding one web view, created by RunningApp::build_window. The shell owns it
// for the life of the process; callers hold shared references.
//
// Threads: every operation may be called from any thread. On the event-loop thread it happens at
// once; from another thread it is queued to the loop (in the order of the calls) and the answer
// only says whether it could be queued. url() and is_maximized() read state that the loop keeps
// current.

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "bridge/shell_types.h"

namespace talvane::shell {

namespace detail {
class WindowCore;
}

class WebViewWindow {
public:
    explicit WebViewWindow(std::shared_ptr<detail::WindowCore> core);
    ~WebViewWindow();
    WebViewWindow(const WebViewWindow&) = delete;
    WebViewWindow& operator=(const WebViewWindow&) = delete;

    const std::string& label() const;
    RunningApp running_app() const;

    // The URL of the page shown or being loaded.
    Result<std::string> url() const;
    Result<bool> is_maximized() const;

    Status show();
    Status hide();
    Status unminimize();
    Status minimize();
    Status set_focus();
    Status toggle_maximize();
    // Starts a window-manager move with the latest mouse button press in the web view.
    Status start_dragging();
    // Asks the window to close as the window manager would; the window-event listener sees it.
    Status close();

    // Evaluates a script in the page's main frame; the script's own errors are dropped.
    Status eval(std::string script);
    Status navigate(std::string url);

    // Runs `routine` on the event-loop thread with the native web view. Fails when the routine
    // cannot be handed to the loop or the window is gone; the routine's own failures are its own.
    Status with_webview(std::function<void(NativeWebView&)> routine);

    // The web view's default context menus and built-in error page (both on at first).
    Status set_context_menus_enabled(bool enabled);
    Status set_error_page_enabled(bool enabled);
    // `hook` is told of every completed top-level navigation from now on, on the event-loop
    // thread; it replaces the one set before.
    Status set_load_completed_hook(LoadCompletedHook hook);
    // `hook` is told, on the event-loop thread, each time the page's web process ends; it
    // replaces the one set before.
    Status set_web_process_terminated_hook(WebProcessTerminatedHook hook);

private:
    std::shared_ptr<detail::WindowCore> m_core;
};

}  // namespace talvane::shell
