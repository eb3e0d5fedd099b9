// The X11 half of webkit_compat.h, apart because Xlib's headers define macros (Status, Bool)
// that clash with our own names.
#include "shell/webkit_compat.h"

#include <gdk/gdkx.h>

namespace talvane::shell::detail {

void present_window(GtkWindow* window) {
    // GDK_CURRENT_TIME lets a window manager with focus-stealing prevention refuse the focus; the
    // X server's own time marks the request as the user's latest action.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
        gtk_window_present_with_time(window, gdk_x11_get_server_time(gdk_window));
    } else {
        gtk_window_present(window);
    }
}

}  // namespace talvane::shell::detail
