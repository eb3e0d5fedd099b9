#pragma once
// The shell's own origins, free of any toolkit header so that configuration, bridge and shell can
// name them. The launcher files are served at kLocalScheme://kLocalHost/; page command calls
// travel over kCommandScheme, which pages reach either as a scheme-only URL or through its http
// form kCommandHttpOrigin.

#include <string_view>

namespace talvane::context {

inline constexpr std::string_view kLocalScheme = "talvane";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kCommandScheme = "talvane-ipc";
inline constexpr std::string_view kCommandHttpOrigin = "http://talvane-ipc.localhost";

}  // namespace talvane::context
