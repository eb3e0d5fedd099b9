#include "shell/window_handle.h"

#include "shell/app_core.h"
#include "shell/event_loop.h"
#include "shell/gtk_webview_window.h"
#include "shell/running_app.h"

namespace talvane::shell {
namespace {

using detail::GtkWebViewWindow;

// Runs an operation of the window on the event-loop thread: at once there, queued from elsewhere.
Status on_loop(const std::shared_ptr<GtkWebViewWindow>& core, std::function<Status(GtkWebViewWindow&)> operation) {
    if (is_event_loop_thread()) {
        return operation(*core);
    }
    return run_on_event_loop([core, operation = std::move(operation)] { (void)operation(*core); });
}

}  // namespace

WindowHandle::WindowHandle(std::shared_ptr<detail::GtkWebViewWindow> window) : m_window(std::move(window)) {}
WindowHandle::~WindowHandle() = default;

std::string WindowHandle::label() const { return m_window->label(); }

RunningApp WindowHandle::running_app() const { return RunningApp(m_window->app()); }

Result<std::string> WindowHandle::url() const {
    if (!m_window->alive()) {
        return make_error("the window " + m_window->label() + " has been destroyed");
    }
    return m_window->url();
}

Result<bool> WindowHandle::is_maximized() const {
    if (!m_window->alive()) {
        return make_error("the window " + m_window->label() + " has been destroyed");
    }
    return m_window->is_maximized();
}

Status WindowHandle::show() { return on_loop(m_window, [](GtkWebViewWindow& w) { return w.show(); }); }
Status WindowHandle::hide() { return on_loop(m_window, [](GtkWebViewWindow& w) { return w.hide(); }); }
Status WindowHandle::unminimize() { return on_loop(m_window, [](GtkWebViewWindow& w) { return w.unminimize(); }); }
Status WindowHandle::minimize() { return on_loop(m_window, [](GtkWebViewWindow& w) { return w.minimize(); }); }
Status WindowHandle::set_focus() { return on_loop(m_window, [](GtkWebViewWindow& w) { return w.set_focus(); }); }
Status WindowHandle::toggle_maximize() { return on_loop(m_window, [](GtkWebViewWindow& w) { return w.toggle_maximize(); }); }
Status WindowHandle::start_dragging() { return on_loop(m_window, [](GtkWebViewWindow& w) { return w.start_dragging(); }); }
Status WindowHandle::close() { return on_loop(m_window, [](GtkWebViewWindow& w) { return w.close(); }); }

Status WindowHandle::eval(const std::string& script) {
    return on_loop(m_window, [script](GtkWebViewWindow& w) { return w.eval(script); });
}

Status WindowHandle::navigate(const std::string& url) {
    return on_loop(m_window, [url](GtkWebViewWindow& w) { return w.navigate(url); });
}

Status WindowHandle::with_webview(std::function<void(NativeWebView&)> routine) {
    return on_loop(m_window, [routine = std::move(routine)](GtkWebViewWindow& w) { return w.with_webview(routine); });
}

Status WindowHandle::set_context_menus_enabled(bool enabled) {
    return on_loop(m_window, [enabled](GtkWebViewWindow& w) { return w.set_context_menus_enabled(enabled); });
}

Status WindowHandle::set_error_page_enabled(bool enabled) {
    return on_loop(m_window, [enabled](GtkWebViewWindow& w) { return w.set_error_page_enabled(enabled); });
}

Status WindowHandle::set_load_completed_hook(bridge::LoadCompletedHook hook) {
    return on_loop(m_window, [hook = std::move(hook)](GtkWebViewWindow& w) { return w.set_load_completed_hook(hook); });
}

Status WindowHandle::set_web_process_terminated_hook(bridge::WebProcessTerminatedHook hook) {
    return on_loop(m_window, [hook = std::move(hook)](GtkWebViewWindow& w) { return w.set_web_process_terminated_hook(hook); });
}

Status WindowHandle::set_web_process_responsiveness_hook(bridge::WebProcessResponsivenessHook hook) {
    return on_loop(m_window,
                   [hook = std::move(hook)](GtkWebViewWindow& w) { return w.set_web_process_responsiveness_hook(hook); });
}

Status WindowHandle::terminate_web_process() {
    return on_loop(m_window, [](GtkWebViewWindow& w) { return w.terminate_web_process(); });
}

}  // namespace talvane::shell
