#pragma once
// The two scripts injected into every page of `main`, top frame only, at document start.
// Placeholders: the desktop flags object and the window-controls script are written by later
// changes; until then both are comments, so injecting them changes nothing in the page.

#include <string>
#include <string_view>

namespace talvane::app {

// Assigns the desktop feature object to window.__TALVANE_DESKTOP__ and window.__MEVOKE_DESKTOP__;
// "{version}" and "{platform}" are replaced by format_desktop_flags_script.
inline constexpr std::string_view DESKTOP_FLAGS_SCRIPT =
    "/* Talvane desktop flags: version {version}, platform {platform}. */";

// Draws the window controls into the page's title bar on launcher and official pages.
inline constexpr std::string_view WINDOW_CONTROLS_SCRIPT = "/* Talvane window controls. */";

// DESKTOP_FLAGS_SCRIPT with the application version and the platform text filled in.
std::string format_desktop_flags_script(std::string_view version, std::string_view platform);

}  // namespace talvane::app
