#pragma once
// The StatusNotifierItem protocol's own rules, apart from the bus glue: how a host's method call
// becomes one of our icon events, and how our RGBA icon becomes the item's pixmap bytes.
// No GLib here, so the rules are tested without a bus. Any thread may call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/tray_icon.h"

namespace talvane::shell::tray {

// The event a host's call on org.kde.StatusNotifierItem stands for, or nothing for the calls the
// application does not hear of (Scroll, unknown names). Hosts report only finished clicks, so
// every click is a release.
std::optional<bridge::TrayIconEvent> icon_event_for_host_call(std::string_view method, int x, int y,
                                                      const std::string& icon_id);

// The item's IconPixmap data: 32-bit ARGB per pixel in network byte order (A, R, G, B bytes),
// rows top to bottom. Fails when the size is zero or the bytes do not match it.
Result<std::vector<std::uint8_t>> argb32_network_order_from_rgba(std::uint32_t width,
                                                                 std::uint32_t height,
                                                                 const std::vector<std::uint8_t>& rgba);

// The well-known name under which the item of process `pid` is exported (the protocol's
// "org.kde.StatusNotifierItem-PID-ID" form; we export one item per process).
std::string status_notifier_item_bus_name(long pid);

}  // namespace talvane::shell::tray
