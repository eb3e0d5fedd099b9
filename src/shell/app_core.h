#pragma once
// The running application behind RunningApp: the GtkApplication (single instance), the shared web
// context, the windows by label, the tray icon and the program's callbacks. Internal to the shell.
// Created and run on the main thread, which is the event-loop thread while it runs.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/shell_types.h"
#include "bridge/tray_icon.h"
#include "context/app_context.h"
#include "glib/glib_handles.h"
#include "shell/app_builder.h"

namespace talvane::shell::detail {

class GtkWebViewWindow;
class CommandBridge;
class TerminationSignals;

class AppCore : public std::enable_shared_from_this<AppCore> {
public:
    AppCore(AppBuilder::Parts parts, context::AppContext context);
    ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    Result<int> run();

    const context::AppContext& context() const noexcept { return m_context; }

    // Any thread.
    std::shared_ptr<GtkWebViewWindow> find_window(std::string_view label) const;
    // Ends the loop with `code` once `settled` answers true (bounded) and the pages have run what
    // was sent to them; see exit_drain.h.
    void request_exit(int code, std::function<bool()> settled = {});

    // Event-loop thread.
    Result<std::shared_ptr<GtkWebViewWindow>> build_window(bridge::WindowSpec window_spec);
    Status add_tray_icon(bridge::TrayIconOptions options);
    void dispatch_window_event(WindowHandle& window, bridge::WindowEvent& event);
    void forget_window(const std::string& label);

private:
    static void on_startup(GApplication*, gpointer self);
    static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self);

    void run_setup();
    Result<WebKitWebContext*> web_context();
    void tear_down();

    AppBuilder::Parts m_parts;
    context::AppContext m_context;

    glib::GObjectPtr<GtkApplication> m_application;
    std::vector<glib::SignalConnection> m_connections;
    glib::GObjectPtr<WebKitWebContext> m_web_context;
    std::unique_ptr<bridge::TrayIcon> m_tray;
    std::unique_ptr<CommandBridge> m_commands;
    std::unique_ptr<TerminationSignals> m_signals;

    mutable std::mutex m_windows_mutex;
    std::map<std::string, std::shared_ptr<GtkWebViewWindow>, std::less<>> m_windows;

    bool m_setup_done = false;
    std::optional<int> m_exit_code;
};

}  // namespace talvane::shell::detail
