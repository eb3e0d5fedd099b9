#pragma once
// Exports the application's tray icon (bridge/tray_icon.h) as a StatusNotifierItem.

#include <memory>

#include "base/result.h"
#include "bridge/tray_icon.h"

namespace talvane::shell::tray {

// Fails with an error text when the icon cannot be exported (no session bus, bad icon size).
// GLib main thread; the icon stays exported while the returned object lives.
Result<std::unique_ptr<bridge::TrayIcon>> create_tray_icon(bridge::TrayIconSpec tray_spec);

}  // namespace talvane::shell::tray
