#pragma once
// The shell's three global page scripts, injected in this order into every page of `main`.
// Placeholders: the command bridge fills in their texts.

#include <string_view>

namespace talvane::context {

inline constexpr std::string_view kShellPageInterface = "";
inline constexpr std::string_view kNotificationPageInterface = "";
inline constexpr std::string_view kUpdaterPageInterface = "";

}  // namespace talvane::context
