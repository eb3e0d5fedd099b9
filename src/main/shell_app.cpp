#include "main/shell_app.h"

#include "capture/capture_sessions.h"
#include "main/webview_input_privacy.h"

namespace talvane::app {

std::shared_ptr<AppWindow> ShellApp::get_webview_window(std::string_view label) {
    std::shared_ptr<shell::WebViewWindow> window = m_handle.get_webview_window(label);
    return window ? std::make_shared<ShellWindow>(std::move(window)) : nullptr;
}

Result<shell::MenuItem> ShellApp::create_menu_item(std::string id, std::string text, bool enabled,
                                                   std::optional<std::string> accelerator) {
    return shell::MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator), false};
}

Result<shell::MenuItem> ShellApp::create_separator() {
    shell::MenuItem separator;
    separator.separator = true;
    return separator;
}

Result<shell::Menu> ShellApp::create_menu(std::vector<shell::MenuItem> items) { return shell::Menu{std::move(items)}; }

Status ShellApp::build_tray_icon(shell::TrayIconOptions options) { return m_handle.add_tray_icon(std::move(options)); }

Result<std::shared_ptr<AppWindow>> ShellApp::build_window(shell::WindowSpec window_spec) {
    Result<std::shared_ptr<shell::WebViewWindow>> window = m_handle.build_window(std::move(window_spec));
    if (!window) {
        return make_error(window.error());
    }
    return std::shared_ptr<AppWindow>(std::make_shared<ShellWindow>(std::move(*window)));
}

Status ShellApp::apply_webview_input_privacy(AppWindow& window, std::string url) {
    auto& shell_window = static_cast<ShellWindow&>(window);
    std::shared_ptr<shell::WebViewWindow> target = m_handle.get_webview_window(shell_window.label());
    if (!target) {
        return make_error("the window " + shell_window.label() + " does not exist");
    }
    return target->with_webview([target, url = std::move(url)](shell::NativeWebView& webview) {
        talvane::app::apply_webview_input_privacy(*target, url, webview);
    });
}

void ShellApp::stop_all_capture_sessions() { capture::stop_all_capture_sessions(); }

// The toast facility's Linux adapter has not landed yet: there is nothing to listen to, and
// notifications::register_notification_activation is called once it has.
Status ShellApp::register_notification_activation() { return Status::success(); }

// The taskbar's Linux adapter (the dock entry's quicklist) has not landed yet; once it has, this
// calls taskbar::report_taskbar_toolbar with it.
void ShellApp::report_taskbar_toolbar(AppWindow&) {}

}  // namespace talvane::app
