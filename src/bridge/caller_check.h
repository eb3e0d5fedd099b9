#pragma once
// The first check of the privileged commands: the call comes from the window `main` while it
// shows a page of an official site. Callable from any thread.

#include <string_view>

#include "bridge/page_command.h"

namespace talvane {

// The label of the one application window; every privileged command requires it.
inline constexpr std::string_view kMainWindowLabel = "main";

// False when the window has another label, its URL cannot be read or does not parse, or the
// page is not on site A or site B.
bool is_main_window_on_official_site(const CallingWindow& window);

}  // namespace talvane
