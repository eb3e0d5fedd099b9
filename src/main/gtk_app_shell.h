#pragma once
// AppShell over the real shell and feature modules. Cheap to create; every copy refers to the
// same running application.

#include <memory>

#include "bridge/app_shell.h"
#include "capture/capture_sessions.h"
#include "shell/running_app.h"
#include "shell/window_handle.h"

namespace talvane::app {

class GtkAppShell final : public bridge::AppShell {
public:
    explicit GtkAppShell(shell::RunningApp handle) : m_handle(std::move(handle)) {}

    std::shared_ptr<bridge::ShellWindow> get_webview_window(std::string_view label) override;
    // Shares stopped just before (the tray's Quit, a termination signal) send their "ended" status
    // and release their captures, and stopped update commands answer their pages, before the loop
    // ends.
    void exit(int code) override;
    const context::AppContext& context() const override { return m_handle.context(); }
    Result<bridge::MenuItem> create_menu_item(std::string id, std::string text, bool enabled,
                                             std::optional<std::string> accelerator) override;
    Result<bridge::MenuItem> create_separator() override;
    Result<bridge::Menu> create_menu(std::vector<bridge::MenuItem> items) override;
    Status build_tray_icon(bridge::TrayIconOptions options) override;
    Result<std::shared_ptr<bridge::ShellWindow>> build_window(bridge::WindowSpec window_spec) override;
    Status apply_webview_input_privacy(bridge::ShellWindow& window, std::string url) override;
    void stop_all_capture_sessions() override;
    void stop_update_operations() override;
    Status register_notification_activation() override;
    void report_taskbar_toolbar(bridge::ShellWindow& window) override;
    std::shared_ptr<bridge::DefaultHandler> default_handler() override;

private:
    shell::RunningApp m_handle;
};

// The window-event listener's view of a shell window event.
class ShellWindowEvent final : public bridge::WindowEventView {
public:
    explicit ShellWindowEvent(bridge::WindowEvent& event) : m_event(event) {}
    bool is_close_request() const override { return m_event.kind() == bridge::WindowEventKind::close_requested; }
    void prevent_close() override { m_event.prevent_close(); }

private:
    bridge::WindowEvent& m_event;
};

}  // namespace talvane::app
