#pragma once
// How the three voice buttons appear on the dock entry's quicklist (the com.canonical.Unity
// LauncherEntry "quicklist" menu, exported through libdbusmenu): one menu item a button, with the
// button's command id as the item's id, its tooltip as the label and its picture as icon-data.
// Pure; any thread.

#include <array>
#include <cstdint>
#include <string_view>

#include "taskbar/taskbar.h"

namespace talvane::taskbar::linux_os {

// The desktop-file id the program is installed under, and the launcher-entry URI docks match it by.
inline constexpr std::string_view kDesktopFileId = "net.embersole.mevoke.desktop";
inline constexpr std::string_view kLauncherAppUri = "application://net.embersole.mevoke.desktop";

// Object paths of the launcher entry (whose Update signal names the quicklist) and of the menu.
inline constexpr const char* kLauncherEntryPath = "/net/embersole/mevoke/LauncherEntry";
inline constexpr const char* kQuicklistPath = "/net/embersole/mevoke/Quicklist";

// The menu's interface, whose GetLayout and AboutToShow calls show that a dock reads the menu.
inline constexpr std::string_view kMenuInterface = "com.canonical.dbusmenu";

// The bus name a dock owns while it runs; its appearing plays the role of a new taskbar entry.
inline constexpr const char* kDockBusName = "com.canonical.Unity";

// The quicklist draws this frame of each icon file.
inline constexpr std::uint32_t kQuicklistIconSize = 16;

inline constexpr std::size_t VOICE_ICON_COUNT = 5;

struct QuicklistItem {
    std::int32_t id = 0;  // the button's command id (10–12)
    std::string_view label;
    VoiceIcon icon = VoiceIcon::leave;
    bool visible = false;
    friend bool operator==(const QuicklistItem&, const QuicklistItem&) = default;
};

using QuicklistItems = std::array<QuicklistItem, VOICE_BUTTON_COUNT>;

// The menu items for the buttons. "Dismiss on click" has no counterpart: a quicklist closes
// after a click anyway.
QuicklistItems quicklist_items(const VoiceButtons& buttons);

// Whether a method call that reached the program is a dock reading the quicklist: GetLayout,
// AboutToShow or AboutToShowGroup on the menu's path. `interface` is empty for a call that names
// none, which the bus lets reach any interface of the object.
bool is_quicklist_read(std::string_view path, std::string_view interface, std::string_view member);

// The position of an icon in the table of five icon files.
std::size_t voice_icon_index(VoiceIcon icon);

}  // namespace talvane::taskbar::linux_os
