#pragma once
// The two scripts injected into every page of `main`, top frame only, at document start, in this
// order: the desktop flags object, then the window controls.

#include <string>
#include <string_view>

#include "policy/window_controls_script.h"

namespace talvane::policy {

// Assigns one object announcing the desktop features to window.__TALVANE_DESKTOP__ and
// window.__MEVOKE_DESKTOP__. "{version}" and "{platform}" stand for the two values written as
// script string literals (format_desktop_flags_script). No origin test: every page gets it.
inline constexpr std::string_view DESKTOP_FLAGS_SCRIPT =
    "window.__TALVANE_DESKTOP__=window.__MEVOKE_DESKTOP__={version:{version},platform:{platform},"
    "updates:true,notifications:true,voiceControls:true,nativeCapture:true,externalLinks:true};";

// Withholds developer, reload and print shortcuts and draws the window controls into the page's
// title bar, on launcher and official pages only (src/policy/window_controls.js).
inline constexpr std::string_view WINDOW_CONTROLS_SCRIPT = generated::kWindowControlsScript;

// `text` as a script string literal between double quotes.
std::string script_string_literal(std::string_view text);

// DESKTOP_FLAGS_SCRIPT with the application version and the platform text filled in.
std::string format_desktop_flags_script(std::string_view version, std::string_view platform);

}  // namespace talvane::policy
