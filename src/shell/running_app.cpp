#include "shell/running_app.h"

#include <cassert>

#include "shell/app_core.h"
#include "shell/event_loop.h"
#include "shell/gtk_webview_window.h"
#include "shell/window_handle.h"

namespace talvane::shell {

RunningApp::RunningApp(std::shared_ptr<detail::AppCore> core) : m_core(std::move(core)) { assert(m_core); }

std::shared_ptr<WindowHandle> RunningApp::get_webview_window(std::string_view label) const {
    std::shared_ptr<detail::GtkWebViewWindow> window = m_core->find_window(label);
    return window ? std::make_shared<WindowHandle>(std::move(window)) : nullptr;
}

void RunningApp::exit(int code) const { m_core->request_exit(code); }

void RunningApp::exit_when_settled(int code, std::function<bool()> settled) const {
    m_core->request_exit(code, std::move(settled));
}

const context::AppContext& RunningApp::context() const { return m_core->context(); }

Result<std::shared_ptr<WindowHandle>> RunningApp::build_window(bridge::WindowSpec window_spec) const {
    assert(is_event_loop_thread());
    Result<std::shared_ptr<detail::GtkWebViewWindow>> core = m_core->build_window(std::move(window_spec));
    if (!core) {
        return make_error(core.error());
    }
    return std::make_shared<WindowHandle>(std::move(*core));
}

Status RunningApp::add_tray_icon(bridge::TrayIconOptions options) const {
    assert(is_event_loop_thread());
    return m_core->add_tray_icon(std::move(options));
}


}  // namespace talvane::shell
