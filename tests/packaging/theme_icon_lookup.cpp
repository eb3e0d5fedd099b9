// Looks an icon up the way GTK applications do (gtk_icon_theme_lookup_icon), in the hicolor theme
// with ICONS_DIR first on GTK's usual search path (the system's hicolor index.theme, which an
// application never installs, comes from there), and prints the file found for each size:
//   theme_icon_lookup ICONS_DIR ICON_NAME SIZE...
// One line a size, "<size> <file>", or "<size> none"; exit code 1 when a size finds nothing.
// The theme is not tied to a screen, so no display is needed.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "glib/glib_handles.h"

using talvane::glib::GObjectPtr;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: theme_icon_lookup ICONS_DIR ICON_NAME SIZE...\n");
        return 2;
    }
    auto theme = GObjectPtr<GtkIconTheme>::adopt(gtk_icon_theme_new());
    gtk_icon_theme_prepend_search_path(theme.get(), argv[1]);
    gtk_icon_theme_set_custom_theme(theme.get(), "hicolor");

    int status = 0;
    for (int index = 3; index < argc; ++index) {
        const int size = std::atoi(argv[index]);
        auto info = GObjectPtr<GtkIconInfo>::adopt(
            gtk_icon_theme_lookup_icon(theme.get(), argv[2], size, static_cast<GtkIconLookupFlags>(0)));
        const char* file = info ? gtk_icon_info_get_filename(info.get()) : nullptr;
        std::printf("%d %s\n", size, file != nullptr ? file : "none");
        if (file == nullptr) {
            status = 1;
        }
    }
    return status;
}
