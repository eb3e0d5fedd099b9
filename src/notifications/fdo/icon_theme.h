#pragma once
// The desktop's icon theme, as the notification servers on this display see it. Free of GTK in
// this header.

#include <string_view>

namespace talvane::notifications::fdo {

// Whether GTK's icon theme for the default screen (the one GTK servers look an app_icon up in)
// has an icon of that name. False without a display. Event-loop thread.
bool icon_theme_has(std::string_view name);

}  // namespace talvane::notifications::fdo
