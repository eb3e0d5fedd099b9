// The dock entry's quicklist on a private session bus (the test runs under dbus-run-session):
// this process plays the dock on a connection of its own, listening for LauncherEntry Update,
// reading the menu with com.canonical.dbusmenu GetLayout, taking the com.canonical.Unity name and
// clicking items with Event. The adapter and the dock share this thread's main context, so every
// call is asynchronous and the test pumps the loop until the answer is in (bounded wait).

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "../../support/glib_pump.h"
#include "../../support/page_calls.h"
#include "../../support/session_bus.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../bridge/fake_app_shell.h"
#include "../fake_taskbar.h"
#include "glib/glib_handles.h"
#include "taskbar/linux/dock_taskbar_host.h"
#include "taskbar/linux/quicklist_items.h"
#include "taskbar/linux/voice_icons.h"
#include "taskbar/taskbar_toolbar.h"
#include "taskbar/voice_state.h"

namespace talvane::taskbar::linux_os {
namespace {

using test_support::BusReply;
using test_support::call_and_wait;
using test_support::pump_until;
using test_support::site_a;

using glib::GObjectPtr;
using glib::GVariantPtr;

constexpr guint wait_limit_ms = 20000;
constexpr gint kCallTimeoutMs = 5000;
constexpr const char* kMenu = kMenuInterface.data();

// Lets whatever is already queued run (a bounded number of short turns).
void settle() {
    bool done = false;
    const guint timer = g_timeout_add(
        200,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &done);
    pump_until([&] { return done; });
    if (!done) g_source_remove(timer);
}

// Tries `attempt` until it holds or the wait limit passes, letting the loop run a short while
// between tries. For an attempt that makes calls of its own, and so pumps the loop itself, which
// a pump_until condition must not do.
bool retry_until(const std::function<bool()>& attempt) {
    const gint64 deadline = g_get_monotonic_time() + gint64{wait_limit_ms} * 1000;
    while (!attempt()) {
        if (g_get_monotonic_time() > deadline) return false;
        settle();
    }
    return true;
}

struct Announcement {
    std::string sender;
    std::string path;
    std::string app_uri;
    std::string quicklist;
};

struct MenuItemSeen {
    std::int32_t id = 0;
    std::string label;
    bool visible = true;  // dbusmenu leaves out properties at their default
    std::vector<std::uint8_t> icon;
};

// The test's dock: hears Update, reads menus, owns the dock's bus name on demand.
class TestDock {
public:
    TestDock() : m_connection(test_support::connect_to_session_bus()) {
        m_subscription = g_dbus_connection_signal_subscribe(
            m_connection.get(), nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar*,
               GVariant* parameters, gpointer self) {
                Announcement seen{sender, path, {}, {}};
                const gchar* uri = nullptr;
                GVariantIter* properties = nullptr;
                g_variant_get(parameters, "(&sa{sv})", &uri, &properties);
                seen.app_uri = uri;
                const gchar* key = nullptr;
                GVariant* value = nullptr;
                while (g_variant_iter_loop(properties, "{&sv}", &key, &value)) {
                    if (std::string(key) == "quicklist" && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
                        seen.quicklist = g_variant_get_string(value, nullptr);
                    }
                }
                g_variant_iter_free(properties);
                static_cast<TestDock*>(self)->updates.push_back(seen);
            },
            this, nullptr);
    }
    ~TestDock() {
        if (m_owner != 0) g_bus_unown_name(m_owner);
        g_dbus_connection_signal_unsubscribe(m_connection.get(), m_subscription);
    }
    TestDock(const TestDock&) = delete;
    TestDock& operator=(const TestDock&) = delete;

    void appear() {
        bool acquired = false;
        m_owner = g_bus_own_name_on_connection(
            m_connection.get(), kDockBusName, G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer flag) { *static_cast<bool*>(flag) = true; }, nullptr,
            &acquired, nullptr);
        ASSERT_TRUE(pump_until([&] { return acquired; }));
    }

    // The menu's top-level items, read once the menu is exported. `from` is a copy: reading pumps
    // the loop, and an announcement arriving meanwhile grows `updates`, which may move its items.
    std::vector<MenuItemSeen> read_menu(const Announcement from) {
        glib::GVariantPtr layout;
        // The menu is exported once its server has the bus, a moment after it is made.
        EXPECT_TRUE(retry_until([&] {
            layout = call_and_wait(m_connection.get(), from.sender, from.quicklist.c_str(), kMenu,
                                   "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                   kCallTimeoutMs)
                         .reply;
            return static_cast<bool>(layout);
        }));
        std::vector<MenuItemSeen> items;
        if (!layout) return items;
        glib::GVariantPtr root = glib::GVariantPtr::adopt(g_variant_get_child_value(layout.get(), 1));
        glib::GVariantPtr children = glib::GVariantPtr::adopt(g_variant_get_child_value(root.get(), 2));
        for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
            glib::GVariantPtr boxed = glib::GVariantPtr::adopt(g_variant_get_child_value(children.get(), i));
            glib::GVariantPtr child = glib::GVariantPtr::adopt(g_variant_get_variant(boxed.get()));
            MenuItemSeen item;
            glib::GVariantPtr properties = glib::GVariantPtr::adopt(g_variant_get_child_value(child.get(), 1));
            g_variant_get_child(child.get(), 0, "i", &item.id);
            const gchar* label = nullptr;
            if (g_variant_lookup(properties.get(), "label", "&s", &label)) item.label = label;
            gboolean visible = TRUE;
            if (g_variant_lookup(properties.get(), "visible", "b", &visible)) item.visible = visible != FALSE;
            glib::GVariantPtr icon = glib::GVariantPtr::adopt(g_variant_lookup_value(properties.get(), "icon-data",
                                                                         G_VARIANT_TYPE_BYTESTRING));
            if (icon) {
                gsize size = 0;
                const auto* bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(icon.get(), &size, 1));
                item.icon.assign(bytes, bytes + size);
            }
            items.push_back(item);
        }
        return items;
    }

    void click(const Announcement& from, std::int32_t id) {
        const BusReply answer =
            call_and_wait(m_connection.get(), from.sender, from.quicklist.c_str(), kMenu, "Event",
                          g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), kCallTimeoutMs);
        EXPECT_TRUE(answer.reply) << answer.error;
        settle();
    }

    std::vector<Announcement> updates;

private:
    glib::GObjectPtr<GDBusConnection> m_connection;
    guint m_subscription = 0;
    guint m_owner = 0;
};

// A main window on an official page with the toolbar attached through the dock host.
struct Attached {
    std::shared_ptr<bridge::testing::FakeAppShell> app =
        std::make_shared<bridge::testing::FakeAppShell>(context::AppContext{});
    std::shared_ptr<bridge::testing::FakeWindow> main = app->add_window("main");
    DockTaskbarHost host;

    explicit Attached(std::uint8_t state) {
        VOICE_STATE = state;
        main->current_url = site_a("/channels/1");
        Status attached = attach_voice_toolbar(host, app, *main);
        EXPECT_TRUE(attached.ok()) << (attached ? "" : attached.error());
        app->log->clear();
    }
};

std::string script_for(const char* word) {
    return std::string("main.eval window.dispatchEvent(new CustomEvent('mevoke:voice-action',{detail:'") + word +
           "'}))";
}

const IconPngs& icons() {
    static const IconPngs pngs = [] {
        Result<IconPngs> made = quicklist_icon_pngs();
        EXPECT_TRUE(made.ok());
        return made ? *made : IconPngs{};
    }();
    return pngs;
}

TEST(DockQuicklist, is_announced_with_the_programs_uri_and_the_menus_path) {
    TestDock dock;
    Attached toolbar(0);
    ASSERT_TRUE(pump_until([&] { return !dock.updates.empty(); }));
    const Announcement& seen = dock.updates.front();
    EXPECT_EQ(seen.app_uri, "application://net.embersole.mevoke.desktop");
    EXPECT_EQ(seen.quicklist, kQuicklistPath);
    EXPECT_EQ(seen.path, kLauncherEntryPath);
}

struct MenuCase {
    std::string name;
    std::uint8_t state;
    std::vector<std::string> labels;
    bool visible;
    std::vector<VoiceIcon> icons;
};

TEST(DockQuicklist, carries_the_labels_visibility_and_pictures_of_the_buttons) {
    const std::vector<MenuCase> cases = {
        {"not connected", 0, {"Leave voice", "Mute microphone", "Deafen"}, false,
         {VoiceIcon::leave, VoiceIcon::mic, VoiceIcon::headphones}},
        {"connected and muted", 3, {"Leave voice", "Unmute microphone", "Deafen"}, true,
         {VoiceIcon::leave, VoiceIcon::mic_muted, VoiceIcon::headphones}},
        {"connected and deafened", 5, {"Leave voice", "Mute microphone", "Undeafen"}, true,
         {VoiceIcon::leave, VoiceIcon::mic, VoiceIcon::deafened}},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestDock dock;
        Attached toolbar(c.state);
        ASSERT_TRUE(pump_until([&] { return !dock.updates.empty(); }));
        const std::vector<MenuItemSeen> items = dock.read_menu(dock.updates.back());
        ASSERT_EQ(items.size(), 3u);
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].id, static_cast<std::int32_t>(10 + i));
            EXPECT_EQ(items[i].label, c.labels[i]);
            EXPECT_EQ(items[i].visible, c.visible);
            EXPECT_EQ(items[i].icon, icons()[voice_icon_index(c.icons[i])]);
        }
    }
}

TEST(DockQuicklist, follows_a_posted_update_of_the_voice_state) {
    TestDock dock;
    Attached toolbar(0);
    ASSERT_TRUE(pump_until([&] { return !dock.updates.empty(); }));
    VOICE_STATE = 7;
    test_support::FakeCallingWindow caller("main", site_a("/channels/1"));
    toolbar.host.post_voice_toolbar_update(caller);
    std::vector<MenuItemSeen> items;
    EXPECT_TRUE(retry_until([&] {
        items = dock.read_menu(dock.updates.back());
        return items.size() == 3 && items[0].visible && items[2].label == "Undeafen";
    }));
    EXPECT_EQ(items.at(1).label, "Unmute microphone");
}

TEST(DockQuicklist, is_announced_again_in_the_current_state_when_a_dock_appears_later) {
    TestDock dock;
    Attached toolbar(0);
    ASSERT_TRUE(pump_until([&] { return !dock.updates.empty(); }));
    settle();
    const std::size_t before = dock.updates.size();
    VOICE_STATE = 1;
    test_support::FakeCallingWindow caller("main", site_a("/channels/1"));
    toolbar.host.post_voice_toolbar_update(caller);
    settle();
    dock.appear();
    ASSERT_TRUE(pump_until([&] { return dock.updates.size() > before; }));
    const std::vector<MenuItemSeen> items = dock.read_menu(dock.updates.back());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].visible);
    EXPECT_EQ(items[1].label, "Mute microphone");
}

TEST(DockQuicklist, is_announced_again_until_a_dock_reads_the_menu) {
    TestDock dock;
    Attached toolbar(0);
    ASSERT_TRUE(pump_until([&] { return !dock.updates.empty(); }));
    // A dock that dropped the Update never reads the menu: the same announcement comes again.
    ASSERT_TRUE(pump_until([&] { return dock.updates.size() >= 2; }));
    EXPECT_EQ(dock.updates[1].quicklist, kQuicklistPath);
    EXPECT_EQ(dock.updates[1].app_uri, kLauncherAppUri);
    ASSERT_EQ(dock.read_menu(dock.updates.back()).size(), 3u);
    const std::size_t after_read = dock.updates.size();
    // The next one would come 4 s after the last: once the menu has been read, none comes.
    EXPECT_FALSE(pump_until([&] { return dock.updates.size() > after_read; }, 6000));
}

struct ClickCase {
    std::string name;
    std::uint8_t state;
    std::int32_t id;
    std::vector<std::string> app_log;
};

TEST(DockQuicklist, hands_a_click_on_an_item_to_the_click_rule) {
    const std::vector<ClickCase> cases = {
        {"leave", 1, 10, {"main.url", script_for("leave")}},
        {"mute", 3, 11, {"main.url", script_for("mute")}},
        {"deafen", 1, 12, {"main.url", script_for("deafen")}},
        {"not connected", 0, 10, {}},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestDock dock;
        Attached toolbar(c.state);
        ASSERT_TRUE(pump_until([&] { return !dock.updates.empty(); }));
        (void)dock.read_menu(dock.updates.back());
        toolbar.app->log->clear();
        dock.click(dock.updates.back(), c.id);
        if (!c.app_log.empty()) {
            EXPECT_TRUE(retry_until([&] { return toolbar.app->log->size() >= c.app_log.size(); }));
        }
        EXPECT_EQ(*toolbar.app->log, c.app_log);
    }
}

TEST(DockWithoutASessionBus, reports_the_reason_on_standard_error_and_runs_on) {
    // Run with DBUS_SESSION_BUS_ADDRESS naming a bus that is not there.
    auto app = std::make_shared<bridge::testing::FakeAppShell>(context::AppContext{});
    auto main = app->add_window("main");
    DockTaskbarHost host;
    ::testing::internal::CaptureStderr();
    report_taskbar_toolbar(host, app, *main);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written.rfind("Taskbar voice controls unavailable: ", 0), 0u) << written;
    EXPECT_GT(written.size(), std::string("Taskbar voice controls unavailable: \n").size());
    EXPECT_EQ(written.back(), '\n');
    test_support::FakeCallingWindow caller("main", site_a("/channels/1"));
    host.post_voice_toolbar_update(caller);  // nothing installed: ignored
}

}  // namespace
}  // namespace talvane::taskbar::linux_os
