#include "shell/tray/sni_protocol.h"

#include <limits>

namespace talvane::shell::tray {

std::optional<bridge::TrayIconEvent> icon_event_for_host_call(std::string_view method, int x, int y,
                                                      const std::string& icon_id) {
    bridge::MouseButton button;
    if (method == "Activate") {
        button = bridge::MouseButton::left;
    } else if (method == "SecondaryActivate") {
        button = bridge::MouseButton::middle;
    } else if (method == "ContextMenu") {
        // The host opens our menu by itself; the click is still reported, and the application
        // ignores right clicks.
        button = bridge::MouseButton::right;
    } else {
        return std::nullopt;
    }
    bridge::TrayIconEvent event;
    event.kind = bridge::TrayIconEvent::Kind::click;
    event.button = button;
    event.state = bridge::ButtonState::released;
    event.icon_id = icon_id;
    event.x = x;
    event.y = y;
    return event;
}

Result<std::vector<std::uint8_t>> argb32_network_order_from_rgba(std::uint32_t width,
                                                                 std::uint32_t height,
                                                                 const std::vector<std::uint8_t>& rgba) {
    if (width == 0 || height == 0) {
        return make_error("The tray icon image is empty");
    }
    // The bus carries the size as int32.
    constexpr auto max_side = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    if (width > max_side || height > max_side) {
        return make_error("The tray icon image is too large");
    }
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (rgba.size() / 4 != pixels || rgba.size() % 4 != 0) {
        return make_error("The tray icon image does not match its size");
    }
    std::vector<std::uint8_t> argb(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        argb[i] = rgba[i + 3];
        argb[i + 1] = rgba[i];
        argb[i + 2] = rgba[i + 1];
        argb[i + 3] = rgba[i + 2];
    }
    return argb;
}

std::string status_notifier_item_bus_name(long pid) {
    return "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1";
}

}  // namespace talvane::shell::tray
