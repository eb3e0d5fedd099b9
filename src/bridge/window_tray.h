#pragma once
// The main window's tray, close-to-tray and bring-back paths. Platform-free.

#include <string>

#include "bridge/app_shell.h"
#include "bridge/caller_check.h"
#include "bridge/tray_icon.h"

namespace talvane::bridge {

inline constexpr std::string_view kTrayIconId = "Talvane";
inline constexpr std::string_view kTrayTooltip = "Talvane";
inline constexpr std::string_view kShowItemId = "show";
inline constexpr std::string_view kShowItemText = "Show Talvane";
inline constexpr std::string_view kQuitItemId = "quit";
inline constexpr std::string_view kQuitItemText = "Quit Talvane";
inline constexpr std::string_view kWindowHiddenScript = "window.dispatchEvent(new Event('mevoke:window-hidden'))";
inline constexpr std::string_view kHideFailurePrefix = "Could not hide Talvane: ";
inline constexpr int kQuitExitCode = 0;

// Unminimizes, shows and focuses `main` if it exists; failures are dropped. Any thread.
void show_main_window(AppShell& app);

// The tray's menu handler: "show" brings the window back; "quit" stops the update operations
// (nothing is installed once Quit has begun), hides `main` at once, stops every capture session
// and exits with code 0; anything else does nothing. Event-loop thread.
void handle_tray_menu_event(AppShell& app, const std::string& item_id);

// The tray's icon handler: only a left-button release brings the window back. Event-loop thread.
void handle_tray_icon_event(AppShell& app, const TrayIconEvent& event);

// The listener of every window's events: a close request stops every capture session, is
// refused, tells the page of `main` with `mevoke:window-hidden` and hides the window.
// Event-loop thread.
void hide_on_close(AppShell& app, ShellWindow& window, WindowEventView& event);

}  // namespace talvane::bridge
