#pragma once
// The shell's three global page scripts, injected in this order into every page of `main`.
// The shell's page interface (window.talvaneShell) comes from src/context/page_interface.js. The
// toast and updater facilities have no page interface of their own: the access tables refuse
// their page commands, so the pages use the program's commands instead.

#include <string_view>

#include "context/page_interface_script.h"

namespace talvane::context {

inline constexpr std::string_view kShellPageInterface = kPageInterfaceScript;
inline constexpr std::string_view kNotificationPageInterface = "";
inline constexpr std::string_view kUpdaterPageInterface = "";

}  // namespace talvane::context
