#pragma once
// AppShell over the real shell and feature modules. Cheap to create; every copy refers to the
// same running application.

#include <memory>

#include "bridge/app_shell.h"
#include "capture/capture_sessions.h"
#include "shell/running_app.h"
#include "shell/webview_window.h"

namespace talvane::app {

class ShellWindow final : public AppWindow {
public:
    explicit ShellWindow(std::shared_ptr<shell::WebViewWindow> window) : m_window(std::move(window)) {}
    // Borrows a window the caller keeps alive for this object's lifetime (a listener's argument).
    explicit ShellWindow(shell::WebViewWindow& window) : m_window(std::shared_ptr<void>(), &window) {}
    Result<std::string> url() const override { return m_window->url(); }
    Status unminimize() override { return m_window->unminimize(); }
    Status show() override { return m_window->show(); }
    Status set_focus() override { return m_window->set_focus(); }
    Status hide() override { return m_window->hide(); }
    Status eval(const std::string& script) override { return m_window->eval(script); }
    Status navigate(const std::string& url) override { return m_window->navigate(url); }
    std::string label() const override { return m_window->label(); }
    shell::WebViewWindow& native() { return *m_window; }

private:
    std::shared_ptr<shell::WebViewWindow> m_window;
};

class GtkAppShell final : public AppShell {
public:
    explicit GtkAppShell(shell::RunningApp handle) : m_handle(std::move(handle)) {}

    std::shared_ptr<AppWindow> get_webview_window(std::string_view label) override;
    // Shares stopped just before (the tray's Quit, a termination signal) send their "ended" status
    // and release their captures before the loop ends.
    void exit(int code) override { m_handle.exit_when_settled(code, &capture::all_capture_sessions_ended); }
    const context::AppContext& context() const override { return m_handle.context(); }
    Result<shell::MenuItem> create_menu_item(std::string id, std::string text, bool enabled,
                                             std::optional<std::string> accelerator) override;
    Result<shell::MenuItem> create_separator() override;
    Result<shell::Menu> create_menu(std::vector<shell::MenuItem> items) override;
    Status build_tray_icon(shell::TrayIconOptions options) override;
    Result<std::shared_ptr<AppWindow>> build_window(shell::WindowSpec window_spec) override;
    Status apply_webview_input_privacy(AppWindow& window, std::string url) override;
    void stop_all_capture_sessions() override;
    Status register_notification_activation() override;
    void report_taskbar_toolbar(AppWindow& window) override;
    std::shared_ptr<DefaultHandler> default_handler() override;

private:
    shell::RunningApp m_handle;
};

// The window-event listener's view of a shell window event.
class ShellWindowEvent final : public WindowEventView {
public:
    explicit ShellWindowEvent(shell::WindowEvent& event) : m_event(event) {}
    bool is_close_request() const override { return m_event.kind() == shell::WindowEventKind::close_requested; }
    void prevent_close() override { m_event.prevent_close(); }

private:
    shell::WindowEvent& m_event;
};

}  // namespace talvane::app
