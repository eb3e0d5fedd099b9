#include "bridge/window_tray.h"

#include <cstdio>

namespace talvane::bridge {

void show_main_window(AppShell& app) {
    std::shared_ptr<ShellWindow> window = app.get_webview_window(kMainWindowLabel);
    if (!window) {
        return;
    }
    // Each request is made whatever the previous one answered.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

void handle_tray_menu_event(AppShell& app, const std::string& item_id) {
    if (item_id == kShowItemId) {
        show_main_window(app);
    } else if (item_id == kQuitItemId) {
        app.stop_update_operations();
        // The exit waits (bounded) for shares and update operations to end; the window does not
        // stay on screen meanwhile.
        if (std::shared_ptr<ShellWindow> main_window = app.get_webview_window(kMainWindowLabel)) {
            (void)main_window->hide();
        }
        app.stop_all_capture_sessions();
        app.exit(kQuitExitCode);
    }
}

void handle_tray_icon_event(AppShell& app, const TrayIconEvent& event) {
    if (event.kind == TrayIconEvent::Kind::click && event.button == MouseButton::left &&
        event.state == ButtonState::released) {
        show_main_window(app);
    }
}

void hide_on_close(AppShell& app, ShellWindow& window, WindowEventView& event) {
    if (!event.is_close_request()) {
        return;
    }
    app.stop_all_capture_sessions();
    event.prevent_close();
    if (std::shared_ptr<ShellWindow> main_window = app.get_webview_window(kMainWindowLabel)) {
        (void)main_window->eval(std::string(kWindowHiddenScript));
    }
    if (Status hidden = window.hide(); !hidden) {
        std::fprintf(stderr, "%.*s%s\n", static_cast<int>(kHideFailurePrefix.size()), kHideFailurePrefix.data(),
                     hidden.error().c_str());
        std::fflush(stderr);
    }
}

}  // namespace talvane::bridge
