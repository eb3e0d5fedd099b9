#pragma once
// The tray icon as the application sees it: an icon with a tooltip and a menu that reports the
// user's clicks. The Linux adapter in shell/tray/ exports it as a StatusNotifierItem; nothing here
// names a toolkit or a bus.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace talvane::bridge {

struct TrayMenuItem {
    std::string id;  // reported to on_menu_event; empty for a separator
    std::string text;
    bool enabled = true;
    bool separator = false;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { pressed, released };

// One event of the tray icon, in the shape the application's handlers expect.
struct TrayIconEvent {
    enum class Kind { click, double_click, enter, move, leave } kind = Kind::click;
    MouseButton button = MouseButton::left;
    ButtonState state = ButtonState::released;
    std::string icon_id;
    int x = 0;
    int y = 0;
};

struct TrayIconSpec {
    std::string id;       // "Talvane"
    std::string tooltip;  // "Talvane"
    std::uint32_t icon_width = 0;
    std::uint32_t icon_height = 0;
    std::vector<std::uint8_t> icon_rgba;  // RGBA rows, no padding: icon_width * icon_height * 4 bytes
    std::vector<TrayMenuItem> menu;
    bool menu_on_left_click = false;
    // Both are called on the GLib main thread, never from inside create_tray_icon.
    std::function<void(const std::string& item_id)> on_menu_event;
    std::function<void(const TrayIconEvent&)> on_icon_event;
};

// The icon stays exported while this object lives; destroying it removes the icon.
// Create, use and destroy it on the GLib main thread.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
};

}  // namespace talvane::bridge
