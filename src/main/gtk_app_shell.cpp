#include "main/gtk_app_shell.h"

#include "capture/capture_sessions.h"
#include "main/download_wiring.h"
#include "main/page_process_watch.h"
#include "main/webview_input_privacy.h"
#include "notifications/fdo/process_toast_facility.h"
#include "notifications/notification_activation.h"
#include "policy/gio/gio_default_handler.h"
#include "taskbar/linux/dock_host_instance.h"
#include "taskbar/taskbar_toolbar.h"
#include "updates/process_update_operations.h"

namespace talvane::app {

std::shared_ptr<bridge::ShellWindow> GtkAppShell::get_webview_window(std::string_view label) {
    return m_handle.get_webview_window(label);
}

Result<bridge::MenuItem> GtkAppShell::create_menu_item(std::string id, std::string text, bool enabled,
                                                   std::optional<std::string> accelerator) {
    return bridge::MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator), false};
}

Result<bridge::MenuItem> GtkAppShell::create_separator() {
    bridge::MenuItem separator;
    separator.separator = true;
    return separator;
}

Result<bridge::Menu> GtkAppShell::create_menu(std::vector<bridge::MenuItem> items) { return bridge::Menu{std::move(items)}; }

Status GtkAppShell::build_tray_icon(bridge::TrayIconOptions options) { return m_handle.add_tray_icon(std::move(options)); }

Result<std::shared_ptr<bridge::ShellWindow>> GtkAppShell::build_window(bridge::WindowSpec window_spec) {
    // Every window of the program saves the downloads its pages start this way; whether one may
    // start at all is the window's own hook.
    window_spec.downloads = user_download_hooks(std::move(window_spec.downloads.may_start));
    Result<std::shared_ptr<shell::WindowHandle>> window = m_handle.build_window(std::move(window_spec));
    if (!window) {
        return make_error(window.error());
    }
    return std::shared_ptr<bridge::ShellWindow>(std::move(*window));
}

Status GtkAppShell::apply_webview_input_privacy(bridge::ShellWindow& window, std::string url) {
    std::shared_ptr<shell::WindowHandle> target = m_handle.get_webview_window(window.label());
    if (!target) {
        return make_error("the window " + window.label() + " does not exist");
    }
    return target->with_webview([target, url = std::move(url)](shell::NativeWebView& webview) {
        talvane::app::apply_webview_input_privacy(*target, url, webview);
        talvane::app::watch_page_process(*target, url);
    });
}

void GtkAppShell::exit(int code) {
    m_handle.exit_when_settled(code, [] {
        return capture::all_capture_sessions_ended() && updates::process_update_operations()->all_ended();
    });
}

void GtkAppShell::stop_all_capture_sessions() { capture::stop_all_capture_sessions(); }

void GtkAppShell::stop_update_operations() { updates::process_update_operations()->stop_all(); }

// The listener holds an application of its own for the life of the process, as the facility does.
Status GtkAppShell::register_notification_activation() {
    notifications::register_notification_activation(notifications::fdo::process_toast_facility(),
                                                     std::make_shared<GtkAppShell>(m_handle));
    return Status::success();
}

// The toolbar keeps its own copy of the application (copies share the running application).
void GtkAppShell::report_taskbar_toolbar(bridge::ShellWindow& window) {
    taskbar::report_taskbar_toolbar(taskbar::linux_os::dock_taskbar_host(), std::make_shared<GtkAppShell>(*this),
                                    window);
}

std::shared_ptr<bridge::DefaultHandler> GtkAppShell::default_handler() { return std::make_shared<policy::gio::GioDefaultHandler>(); }

}  // namespace talvane::app
