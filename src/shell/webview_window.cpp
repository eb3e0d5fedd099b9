#include "shell/webview_window.h"

#include "shell/app_core.h"
#include "shell/event_loop.h"
#include "shell/running_app.h"
#include "shell/window_core.h"

namespace talvane::shell {
namespace {

using detail::WindowCore;

// Runs an operation of the window on the event-loop thread: at once there, queued from elsewhere.
Status on_loop(const std::shared_ptr<WindowCore>& core, std::function<Status(WindowCore&)> operation) {
    if (is_event_loop_thread()) {
        return operation(*core);
    }
    return run_on_event_loop([core, operation = std::move(operation)] { (void)operation(*core); });
}

}  // namespace

WebViewWindow::WebViewWindow(std::shared_ptr<detail::WindowCore> core) : m_core(std::move(core)) {}
WebViewWindow::~WebViewWindow() = default;

const std::string& WebViewWindow::label() const { return m_core->label(); }

RunningApp WebViewWindow::running_app() const { return RunningApp(m_core->app()); }

Result<std::string> WebViewWindow::url() const {
    if (!m_core->alive()) {
        return make_error("the window " + m_core->label() + " has been destroyed");
    }
    return m_core->url();
}

Result<bool> WebViewWindow::is_maximized() const {
    if (!m_core->alive()) {
        return make_error("the window " + m_core->label() + " has been destroyed");
    }
    return m_core->is_maximized();
}

Status WebViewWindow::show() { return on_loop(m_core, [](WindowCore& w) { return w.show(); }); }
Status WebViewWindow::hide() { return on_loop(m_core, [](WindowCore& w) { return w.hide(); }); }
Status WebViewWindow::unminimize() { return on_loop(m_core, [](WindowCore& w) { return w.unminimize(); }); }
Status WebViewWindow::minimize() { return on_loop(m_core, [](WindowCore& w) { return w.minimize(); }); }
Status WebViewWindow::set_focus() { return on_loop(m_core, [](WindowCore& w) { return w.set_focus(); }); }
Status WebViewWindow::toggle_maximize() { return on_loop(m_core, [](WindowCore& w) { return w.toggle_maximize(); }); }
Status WebViewWindow::start_dragging() { return on_loop(m_core, [](WindowCore& w) { return w.start_dragging(); }); }
Status WebViewWindow::close() { return on_loop(m_core, [](WindowCore& w) { return w.close(); }); }

Status WebViewWindow::eval(std::string script) {
    return on_loop(m_core, [script = std::move(script)](WindowCore& w) { return w.eval(script); });
}

Status WebViewWindow::navigate(std::string url) {
    return on_loop(m_core, [url = std::move(url)](WindowCore& w) { return w.navigate(url); });
}

Status WebViewWindow::with_webview(std::function<void(NativeWebView&)> routine) {
    return on_loop(m_core, [routine = std::move(routine)](WindowCore& w) { return w.with_webview(routine); });
}

Status WebViewWindow::set_context_menus_enabled(bool enabled) {
    return on_loop(m_core, [enabled](WindowCore& w) { return w.set_context_menus_enabled(enabled); });
}

Status WebViewWindow::set_error_page_enabled(bool enabled) {
    return on_loop(m_core, [enabled](WindowCore& w) { return w.set_error_page_enabled(enabled); });
}

Status WebViewWindow::set_load_completed_hook(LoadCompletedHook hook) {
    return on_loop(m_core, [hook = std::move(hook)](WindowCore& w) { return w.set_load_completed_hook(hook); });
}

Status WebViewWindow::set_web_process_terminated_hook(WebProcessTerminatedHook hook) {
    return on_loop(m_core, [hook = std::move(hook)](WindowCore& w) { return w.set_web_process_terminated_hook(hook); });
}

}  // namespace talvane::shell
