#include "notifications/fdo/icon_theme.h"

#include <gtk/gtk.h>

#include <string>

#include "glib/event_loop_affinity.h"

namespace talvane::notifications::fdo {

bool icon_theme_has(std::string_view name) {
    glib::assert_on_event_loop();
    if (gdk_screen_get_default() == nullptr) {
        return false;
    }
    // Owned by the screen. It looks again at the theme's folders when they have changed, so an
    // icon installed while the program runs is found.
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    return theme != nullptr && gtk_icon_theme_has_icon(theme, std::string(name).c_str()) != FALSE;
}

}  // namespace talvane::notifications::fdo
