#pragma once
// The operations of the shell (and of the feature modules it leads into) that start-up, the tray
// handlers and close-to-tray need. The program's logic works against these interfaces only, so
// unit tests drive it with fakes; GtkAppShell (gtk_app_shell.h) is the real implementation.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/default_handler.h"
#include "bridge/shell_types.h"
#include "bridge/shell_window.h"
#include "context/app_context.h"

namespace talvane::bridge {

// One event of a window, as the window-event listener sees it.
class WindowEventView {
public:
    virtual ~WindowEventView() = default;
    virtual bool is_close_request() const = 0;
    virtual void prevent_close() = 0;
};

class AppShell {
public:
    virtual ~AppShell() = default;

    // --- The shell. Any thread unless said otherwise. ---
    // Null when no window bears the label.
    virtual std::shared_ptr<ShellWindow> get_webview_window(std::string_view label) = 0;
    virtual void exit(int code) = 0;
    virtual const context::AppContext& context() const = 0;

    // Event-loop thread (setup).
    virtual Result<MenuItem> create_menu_item(std::string id, std::string text, bool enabled,
                                                     std::optional<std::string> accelerator) = 0;
    virtual Result<MenuItem> create_separator() = 0;
    virtual Result<Menu> create_menu(std::vector<MenuItem> items) = 0;
    // The shell keeps the icon for the life of the process.
    virtual Status build_tray_icon(TrayIconOptions options) = 0;
    virtual Result<std::shared_ptr<ShellWindow>> build_window(WindowSpec window_spec) = 0;
    // Hands apply_webview_input_privacy, with the window and its URL, to the window's native web
    // view. Fails only when the shell refuses the request; the routine's own failures are lines
    // on standard error.
    virtual Status apply_webview_input_privacy(ShellWindow& window, std::string url) = 0;

    // --- The feature modules, routed through here so that tests see when they are called. ---
    virtual void stop_all_capture_sessions() = 0;
    // Ends a running update check or download at once and keeps any installer from starting
    // afterwards, for the rest of the process.
    virtual void stop_update_operations() = 0;
    virtual Status register_notification_activation() = 0;
    virtual void report_taskbar_toolbar(ShellWindow& window) = 0;
    // The system's default handler for web and mail links; null where there is none, and links
    // then fail to open.
    virtual std::shared_ptr<DefaultHandler> default_handler() { return nullptr; }
};

}  // namespace talvane::bridge
