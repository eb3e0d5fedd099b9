// Which way the facility sends the application icon on a display, against GTK's icon theme and a
// recording server, in a throw-away X11 session (tests/support/x11-session): with a theme that
// lacks the icon (as when the program runs from its build tree) the Notify call carries the
// embedded picture; with the build tree's icon folder on the theme's search path (laid out as
// packaging/ installs it) it names the icon instead. The data folders GTK searches are the test's
// own, holding only hicolor's index.theme, so an icon installed on the machine plays no part.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "notifications/fdo/fdo_toast_facility.h"
#include "recording_notification_server.h"
#include "show_and_wait.h"

namespace talvane::notifications::fdo {
namespace {

using testing::NotifyCall;
using testing::RecordingNotificationServer;
using testing::show_and_wait;

TEST(FdoToastFacilityIconTheme, sends_the_embedded_picture_until_the_theme_has_the_icon_then_its_name) {
    RecordingNotificationServer server;
    ASSERT_EQ(server.start_failure(), "");
    FdoToastFacility facility;
    const Toast toast{"Ada", "hi", false, ExtraData{{"href", "/friends"}, {"userId", "42"}}};

    ASSERT_TRUE(show_and_wait(facility, toast));
    gtk_icon_theme_prepend_search_path(gtk_icon_theme_get_default(), TALVANE_ICON_THEME_FOLDER);
    ASSERT_TRUE(show_and_wait(facility, toast));

    const std::vector<NotifyCall> calls = server.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].app_icon, "");
    EXPECT_EQ(calls[0].image_data, embedded_application_image());
    ASSERT_TRUE(calls[0].image_data);
    EXPECT_EQ(calls[1].app_icon, "net.embersole.mevoke");
    EXPECT_FALSE(calls[1].image_data);
    for (const NotifyCall& call : calls) {
        EXPECT_EQ(call.hints.at("desktop-entry"), "'net.embersole.mevoke'");
    }
}

// Data folders of the test's own, made before GTK reads them.
void use_own_data_folders() {
    const std::filesystem::path root = std::filesystem::path(std::getenv("X11_SESSION_DIR")) / "icon-theme-test";
    const std::filesystem::path system_data = root / "share";
    std::filesystem::create_directories(system_data / "icons/hicolor");
    std::filesystem::create_directories(root / "home/.local/share");
    std::filesystem::copy_file("/usr/share/icons/hicolor/index.theme", system_data / "icons/hicolor/index.theme",
                               std::filesystem::copy_options::overwrite_existing);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
    setenv("XDG_DATA_DIRS", system_data.c_str(), 1);
}

}  // namespace
}  // namespace talvane::notifications::fdo

int main(int argc, char** argv) {
    if (std::getenv("X11_SESSION_DIR") == nullptr) {
        fprintf(stderr, "run inside tests/support/x11-session\n");
        return 1;
    }
    talvane::notifications::fdo::use_own_data_folders();
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
