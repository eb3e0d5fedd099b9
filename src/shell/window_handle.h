#pragma once
// The handle to a top-level window holding one web view, created by RunningApp::build_window: the
// shell's implementation of bridge::ShellWindow plus the operations only the shell and the
// composition root use. The window itself (GTK widgets, signal handlers) is the shell's private
// GtkWebViewWindow; the shell owns it for the life of the process and callers hold shared
// references to this handle.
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
#include "bridge/shell_window.h"

namespace talvane::shell {

namespace detail {
class GtkWebViewWindow;
}

class WindowHandle final : public bridge::ShellWindow {
public:
    explicit WindowHandle(std::shared_ptr<detail::GtkWebViewWindow> window);
    ~WindowHandle() override;
    WindowHandle(const WindowHandle&) = delete;
    WindowHandle& operator=(const WindowHandle&) = delete;

    std::string label() const override;
    RunningApp running_app() const;

    // The URL of the page shown or being loaded.
    Result<std::string> url() const override;
    Result<bool> is_maximized() const;

    Status show() override;
    Status hide() override;
    Status unminimize() override;
    Status minimize();
    Status set_focus() override;
    Status toggle_maximize();
    // Starts a window-manager move with the latest mouse button press in the web view.
    Status start_dragging();
    // Asks the window to close as the window manager would; the window-event listener sees it.
    Status close();

    // Evaluates a script in the page's main frame; the script's own errors are dropped.
    Status eval(const std::string& script) override;
    Status navigate(const std::string& url) override;

    // Runs `routine` on the event-loop thread with the native web view. Fails when the routine
    // cannot be handed to the loop or the window is gone; the routine's own failures are its own.
    Status with_webview(std::function<void(NativeWebView&)> routine);

    // The web view's default context menus and built-in error page (both on at first).
    Status set_context_menus_enabled(bool enabled);
    Status set_error_page_enabled(bool enabled);
    // `hook` is told of every completed top-level navigation from now on, on the event-loop
    // thread; it replaces the one set before.
    Status set_load_completed_hook(bridge::LoadCompletedHook hook);
    // `hook` is told, on the event-loop thread, each time the page's web process ends; it
    // replaces the one set before.
    Status set_web_process_terminated_hook(bridge::WebProcessTerminatedHook hook);
    // `hook` is told, on the event-loop thread, each time the engine's word on whether the page's
    // web process answers changes; it replaces the one set before.
    Status set_web_process_responsiveness_hook(bridge::WebProcessResponsivenessHook hook);
    // Ends the page's web process, as a crash would; the web-process-terminated hook hears of it.
    Status terminate_web_process();

private:
    std::shared_ptr<detail::GtkWebViewWindow> m_window;
};

}  // namespace talvane::shell
