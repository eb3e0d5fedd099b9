#pragma once
// The shell's own origins, free of any toolkit header so that configuration, bridge and shell can
// name them. The launcher files are served at kLocalScheme://kLocalHost/; page command calls
// travel over kCommandScheme.

#include <string_view>

namespace talvane::context {

inline constexpr std::string_view kLocalScheme = "talvane";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kCommandScheme = "talvane-ipc";

}  // namespace talvane::context
