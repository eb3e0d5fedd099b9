// The tray icon against hosts on a private session bus (the test runs under dbus-run-session):
// this process plays the StatusNotifierWatcher and host itself, and also drives Debian's
// status-notifier-watcher as a real third-party watcher. Everything runs on this thread's GLib
// main context, which the item also uses, so every call to the item is asynchronous and the
// test pumps the loop until the answer is in (with a bounded wait).

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "../../support/glib_pump.h"
#include "../../support/session_bus.h"
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/tray/status_notifier_item.h"
#include "glib/glib_handles.h"

namespace talvane::shell::tray {
namespace {

using test_support::pump_until;

using glib::ErrorSlot;
using glib::GDBusNodeInfoPtr;
using glib::GObjectPtr;
using glib::GVariantPtr;

// Bounds every D-Bus call made through call() and is passed on as its time-out in milliseconds.
constexpr guint wait_limit_ms = 20000;
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* item_path = "/StatusNotifierItem";

// The name the item is expected to own and register under: the process id and 1, the same form the
// sni_protocol test checks.
std::string own_item_name() { return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"; }

// Calls a method of the item or the watcher and waits for the answer. Answers nothing and records
// a failure when the call fails.
glib::GVariantPtr call(GDBusConnection* connection, const std::string& destination, const char* path,
                 const char* interface, const char* method, GVariant* parameters) {
    test_support::BusReply answer = test_support::call_and_wait(connection, destination, path, interface, method,
                                                                parameters, static_cast<gint>(wait_limit_ms));
    EXPECT_TRUE(answer.reply) << method << ": " << answer.error;
    // The reply is moved out to the caller; a failed call has already added a test failure and
    // returns an empty pointer, which callers check.
    return std::move(answer.reply);
}

// Waits until `name` has an owner on the bus, as a host following NameOwnerChanged would.
bool wait_for_owner(GDBusConnection* connection, const std::string& name) {
    bool owned = false;
    // Only appearance sets the flag. GLib also reports a name that already has an owner, so an
    // item already on the bus is seen at once.
    const guint watch = g_bus_watch_name_on_connection(
        connection, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer flag) { *static_cast<bool*>(flag) = true; },
        nullptr, &owned, nullptr);
    const bool appeared = pump_until([&] { return owned; });
    // The watch is removed before returning because its callback holds the address of the local
    // flag.
    g_bus_unwatch_name(watch);
    return appeared;
}

glib::GVariantPtr item_property(GDBusConnection* host, const std::string& service, const char* name) {
    // Properties.Get answers "(v)", so the value arrives boxed in a variant.
    glib::GVariantPtr reply = call(host, service, item_path, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply) {
        return {};
    }
    GVariant* boxed = nullptr;
    // Unpacking "(v)" gives a new reference to the inner value, which is adopted so that it is
    // released.
    g_variant_get(reply.get(), "(v)", &boxed);
    return glib::GVariantPtr::adopt(boxed);
}

std::string string_of(const glib::GVariantPtr& value) {
    // A missing value or a non-string gives the marker "<not a string>", which matches no expected
    // value, so the check fails and prints something readable.
    return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ? g_variant_get_string(value.get(), nullptr)
                                                                            : "<not a string>";
}

// The tray of the application: the identifier, tooltip and menu the shell gives it.
struct Recorded {
    // Events in the order the tray delivered them; tests clear them before each call whose effect
    // they check.
    std::vector<bridge::TrayIconEvent> icon_events;
    std::vector<std::string> menu_events;
};

std::unique_ptr<bridge::TrayIcon> make_application_tray(Recorded& recorded) {
    bridge::TrayIconSpec tray_spec;
    tray_spec.id = "Talvane";
    tray_spec.tooltip = "Talvane";
    // A 2×1 icon of eight RGBA bytes; the IconPixmap check expects them back as 4,1,2,3,8,5,6,7.
    tray_spec.icon_width = 2;
    tray_spec.icon_height = 1;
    tray_spec.icon_rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    // The middle entry, with empty id and label, is the one the menu test expects to be served as
    // a separator, between Show and Quit.
    tray_spec.menu = {{"show", "Show Talvane", true, false}, {"", "", true, true}, {"quit", "Quit Talvane", true, false}};
    tray_spec.menu_on_left_click = false;
    // Both callbacks hold recorded by reference, so the Recorded must outlive the tray; the
    // fixtures keep it as a member while trays live in test bodies.
    tray_spec.on_menu_event = [&recorded](const std::string& id) { recorded.menu_events.push_back(id); };
    tray_spec.on_icon_event = [&recorded](const bridge::TrayIconEvent& event) { recorded.icon_events.push_back(event); };
    auto tray = create_tray_icon(std::move(tray_spec));
    EXPECT_TRUE(tray.ok()) << tray.error();
    // On failure the error has already been reported, and the caller gets a null tray.
    return tray ? std::move(tray).value() : nullptr;
}

// A StatusNotifierWatcher of the test's own: owns the watcher's name while `appear()`ed and
// records every registration it receives.
class FakeWatcher {
public:
    explicit FakeWatcher(GDBusConnection* connection) : m_connection(connection) {
        glib::ErrorSlot error;
        m_node = glib::GDBusNodeInfoPtr::adopt(g_dbus_node_info_new_for_xml(
            R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
                <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
              </interface></node>)xml",
            error.out()));
        EXPECT_TRUE(m_node) << error.text();
        // Static because GDBus keeps the table's address while the object is registered; only
        // method calls are handled.
        static const GDBusInterfaceVTable vtable = {&FakeWatcher::on_method_call, nullptr, nullptr, {}};
        // this is handed to on_method_call as user data, so the watcher must stay in place until
        // the destructor unregisters it.
        m_registration = g_dbus_connection_register_object(m_connection, watcher_path, m_node.get()->interfaces[0],
                                                           &vtable, this, nullptr, error.out());
        EXPECT_NE(m_registration, 0u) << error.text();
    }
    // The name is released before the object is unregistered, and only if appear took it.
    ~FakeWatcher() {
        if (m_present) {
            disappear();
        }
        g_dbus_connection_unregister_object(m_connection, m_registration);
    }

    // The bus daemon is another process, so these two may block.
    void appear() {
        glib::ErrorSlot error;
        auto reply = glib::GVariantPtr::adopt(g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", watcher_name, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
        ASSERT_TRUE(reply) << error.text();
        guint32 outcome = 0;
        g_variant_get(reply.get(), "(u)", &outcome);
        // In D-Bus, RequestName answers 1 when the caller has become the primary owner; anything
        // else means another process holds the watcher's name.
        ASSERT_EQ(outcome, 1u) << "the watcher's name is taken";
        m_present = true;
    }
    void disappear() {
        glib::ErrorSlot error;
        auto reply = glib::GVariantPtr::adopt(g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            error.out()));
        EXPECT_TRUE(reply) << error.text();
        // Cleared even if ReleaseName failed, so the destructor never tries to release the name a
        // second time.
        m_present = false;
    }

    const std::vector<std::string>& registrations() const { return m_registrations; }

private:
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        const gchar* service = nullptr;
        // "&s" borrows the string from parameters, so it is copied into the list before the
        // handler returns.
        g_variant_get(parameters, "(&s)", &service);
        static_cast<FakeWatcher*>(self)->m_registrations.emplace_back(service);
        // The method has no out arguments, so the answer carries no value.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* m_connection;
    glib::GDBusNodeInfoPtr m_node;
    guint m_registration = 0;
    bool m_present = false;
    std::vector<std::string> m_registrations;
};

class TrayIconWithAWatcher : public ::testing::Test {
protected:
    // A failed session-bus connection stops the test here, before the watcher is used.
    void SetUp() override { ASSERT_TRUE(m_host); }

    // Brings the fake watcher up and waits for the item's registration with it.
    std::string registered_item(std::unique_ptr<bridge::TrayIcon>& tray) {
        // The watcher takes its name before a missing tray is made, so a new item finds it at
        // once; an existing tray has to notice the watcher appear.
        m_watcher.appear();
        if (!tray) {
            tray = make_application_tray(m_recorded);
        }
        EXPECT_TRUE(pump_until([&] { return !m_watcher.registrations().empty(); })) << "the item never registered";
        // The latest registration, or an empty name if none came within the wait.
        return m_watcher.registrations().empty() ? std::string() : m_watcher.registrations().back();
    }

    glib::GObjectPtr<GDBusConnection> m_host = test_support::connect_to_session_bus();
    // Declared after m_host because it is built from m_host.get(); the reverse order of
    // destruction drops the watcher's name and registration before the connection goes.
    FakeWatcher m_watcher{m_host.get()};
    Recorded m_recorded;
};

TEST_F(TrayIconWithAWatcher, registers_under_its_bus_name_and_shows_the_applications_properties) {
    std::unique_ptr<bridge::TrayIcon> tray;
    const std::string service = registered_item(tray);
    // The item registers with its own bus name as the service string.
    ASSERT_EQ(service, own_item_name());

    struct StringProperty {
        const char* name;
        const char* value;
    };
    const StringProperty strings[] = {
        {"Category", "ApplicationStatus"}, {"Id", "Talvane"}, {"Title", "Talvane"},
        {"Status", "Active"},              {"IconName", ""},
    };
    for (const StringProperty& property : strings) {
        SCOPED_TRACE(property.name);
        EXPECT_EQ(string_of(item_property(m_host.get(), service, property.name)), property.value);
    }

    glib::GVariantPtr tooltip = item_property(m_host.get(), service, "ToolTip");
    ASSERT_TRUE(tooltip);
    // The type is checked first, because unpacking with a format that does not match the value is
    // an error in GLib.
    ASSERT_STREQ(g_variant_get_type_string(tooltip.get()), "(sa(iiay)ss)");
    const gchar* tip_icon = nullptr;
    GVariantIter* tip_pixmaps = nullptr;
    const gchar* tip_title = nullptr;
    const gchar* tip_text = nullptr;
    // The strings are borrowed from tooltip while it lives; the pixmap iterator is new and is
    // freed below.
    g_variant_get(tooltip.get(), "(&sa(iiay)&s&s)", &tip_icon, &tip_pixmaps, &tip_title, &tip_text);
    EXPECT_STREQ(tip_icon, "");
    EXPECT_EQ(g_variant_iter_n_children(tip_pixmaps), 0u);
    g_variant_iter_free(tip_pixmaps);
    EXPECT_STREQ(tip_title, "Talvane");
    EXPECT_STREQ(tip_text, "");

    glib::GVariantPtr item_is_menu = item_property(m_host.get(), service, "ItemIsMenu");
    ASSERT_TRUE(item_is_menu);
    ASSERT_TRUE(g_variant_is_of_type(item_is_menu.get(), G_VARIANT_TYPE_BOOLEAN));
    EXPECT_FALSE(g_variant_get_boolean(item_is_menu.get()));

    glib::GVariantPtr menu = item_property(m_host.get(), service, "Menu");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(g_variant_is_of_type(menu.get(), G_VARIANT_TYPE_OBJECT_PATH));
    // /MenuBar is the path the menu test calls GetLayout and Event on.
    EXPECT_STREQ(g_variant_get_string(menu.get(), nullptr), "/MenuBar");

    glib::GVariantPtr pixmaps = item_property(m_host.get(), service, "IconPixmap");
    ASSERT_TRUE(pixmaps);
    ASSERT_STREQ(g_variant_get_type_string(pixmaps.get()), "a(iiay)");
    ASSERT_EQ(g_variant_n_children(pixmaps.get()), 1u);
    // The child and the "@ay" bytes are new references, released at the end of the test.
    GVariant* pixmap = g_variant_get_child_value(pixmaps.get(), 0);
    gint32 width = 0;
    gint32 height = 0;
    GVariant* bytes = nullptr;
    g_variant_get(pixmap, "(ii@ay)", &width, &height, &bytes);
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    // The 2×1 RGBA from make_application_tray comes back in the same pixel order, each pixel's
    // alpha moved first.
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), (std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
    g_variant_unref(bytes);
    g_variant_unref(pixmap);
}

TEST_F(TrayIconWithAWatcher, registers_with_a_watcher_that_appears_later_and_again_when_it_returns) {
    // The tray is made before any watcher exists, so it first has nobody to register with.
    std::unique_ptr<bridge::TrayIcon> tray = make_application_tray(m_recorded);
    // Let the item settle on the bus with nobody to register with.
    ASSERT_TRUE(wait_for_owner(m_host.get(), own_item_name()));
    glib::GVariantPtr id = item_property(m_host.get(), own_item_name(), "Id");
    EXPECT_EQ(string_of(id), "Talvane");
    EXPECT_TRUE(m_watcher.registrations().empty());

    // The tray already exists, so registered_item only brings the watcher up and the item must
    // register with it on its own.
    EXPECT_EQ(registered_item(tray), own_item_name());
    m_watcher.disappear();
    // Dropping and taking the name again must bring a second registration; the wait counts both.
    m_watcher.appear();
    EXPECT_TRUE(pump_until([&] { return m_watcher.registrations().size() == 2; }));
    EXPECT_EQ(m_watcher.registrations().back(), own_item_name());
}

TEST_F(TrayIconWithAWatcher, reports_the_hosts_clicks_as_released_clicks_and_ignores_scrolling) {
    std::unique_ptr<bridge::TrayIcon> tray;
    const std::string service = registered_item(tray);

    struct HostCall {
        const char* method;
        GVariant* parameters;
        bool reported;
        bridge::MouseButton button;
    };
    const HostCall calls[] = {
        {"Activate", g_variant_new("(ii)", 10, 20), true, bridge::MouseButton::left},
        {"ContextMenu", g_variant_new("(ii)", 11, 21), true, bridge::MouseButton::right},
        {"SecondaryActivate", g_variant_new("(ii)", 12, 22), true, bridge::MouseButton::middle},
        {"Scroll", g_variant_new("(is)", 120, "vertical"), false, bridge::MouseButton::left},
    };
    for (const HostCall& host_call : calls) {
        SCOPED_TRACE(host_call.method);
        // Cleared for each call, so each check sees only what that call caused.
        m_recorded.icon_events.clear();
        // The item runs its handler before it answers, so the answer settles what was reported.
        glib::GVariantPtr reply = call(m_host.get(), service, item_path, "org.kde.StatusNotifierItem", host_call.method,
                                 host_call.parameters);
        ASSERT_TRUE(reply);
        if (!host_call.reported) {
            EXPECT_TRUE(m_recorded.icon_events.empty());
            continue;
        }
        ASSERT_EQ(m_recorded.icon_events.size(), 1u);
        const bridge::TrayIconEvent& event = m_recorded.icon_events.front();
        EXPECT_EQ(event.kind, bridge::TrayIconEvent::Kind::click);
        EXPECT_EQ(event.button, host_call.button);
        EXPECT_EQ(event.state, bridge::ButtonState::released);
        EXPECT_EQ(event.icon_id, "Talvane");
    }
    // No host call may reach the menu callback.
    EXPECT_TRUE(m_recorded.menu_events.empty());
}

TEST_F(TrayIconWithAWatcher, serves_its_three_menu_items_and_reports_the_clicked_one) {
    std::unique_ptr<bridge::TrayIcon> tray;
    const std::string service = registered_item(tray);

    glib::GVariantPtr layout = call(m_host.get(), service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(iias)", 0, -1, nullptr));
    ASSERT_TRUE(layout);
    // The answer is a revision and the root item: its id, its properties and its children, each
    // child boxed in a variant.
    ASSERT_STREQ(g_variant_get_type_string(layout.get()), "(u(ia{sv}av))");
    glib::GVariantPtr root = glib::GVariantPtr::adopt(g_variant_get_child_value(layout.get(), 1));
    glib::GVariantPtr children = glib::GVariantPtr::adopt(g_variant_get_child_value(root.get(), 2));
    ASSERT_EQ(g_variant_n_children(children.get()), 3u);

    struct ExpectedItem {
        const char* label;  // nullptr: a separator
    };
    const ExpectedItem expected[] = {{"Show Talvane"}, {nullptr}, {"Quit Talvane"}};
    std::vector<gint32> ids;
    for (gsize i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        glib::GVariantPtr boxed = glib::GVariantPtr::adopt(g_variant_get_child_value(children.get(), i));
        glib::GVariantPtr child = glib::GVariantPtr::adopt(g_variant_get_variant(boxed.get()));
        gint32 id = 0;
        GVariant* properties = nullptr;
        // "@a{sv}" gives a new reference to the properties, released at the loop's end; nullptr
        // skips the child's own children.
        g_variant_get(child.get(), "(i@a{sv}@av)", &id, &properties, nullptr);
        GVariantDict dict;
        g_variant_dict_init(&dict, properties);
        const gchar* label = nullptr;
        const gchar* type = nullptr;
        gboolean enabled = TRUE;  // dbusmenu leaves out properties at their default
        const bool has_label = g_variant_dict_lookup(&dict, "label", "&s", &label);
        const bool has_type = g_variant_dict_lookup(&dict, "type", "&s", &type);
        g_variant_dict_lookup(&dict, "enabled", "b", &enabled);
        if (expected[i].label != nullptr) {
            ASSERT_TRUE(has_label);
            EXPECT_STREQ(label, expected[i].label);
            // A labelled item may carry no type at all; it only must not be typed as a separator.
            EXPECT_FALSE(has_type && std::string(type) == "separator");
            EXPECT_TRUE(enabled);
        } else {
            ASSERT_TRUE(has_type);
            EXPECT_STREQ(type, "separator");
        }
        g_variant_dict_clear(&dict);
        g_variant_unref(properties);
        // The ids the menu chose are kept in order, so the clicks below address items by their
        // served ids rather than by assumed numbers.
        ids.push_back(id);
    }

    struct Click {
        gint32 id;
        const char* reported;
    };
    // Quit is clicked before Show, so the reported id must follow the clicked item and not the
    // order of the clicks.
    const Click clicks[] = {{ids[2], "quit"}, {ids[0], "show"}};
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.reported);
        m_recorded.menu_events.clear();
        glib::GVariantPtr reply = call(m_host.get(), service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                                 g_variant_new("(isvu)", click.id, "clicked", g_variant_new_int32(0), 0u));
        ASSERT_TRUE(reply);
        // The menu may hand the click on from an idle callback after answering.
        ASSERT_TRUE(pump_until([&] { return !m_recorded.menu_events.empty(); }));
        EXPECT_EQ(m_recorded.menu_events, std::vector<std::string>{click.reported});
    }
    // Menu clicks must not also show up as icon events.
    EXPECT_TRUE(m_recorded.icon_events.empty());
}

// Debian's status-notifier-watcher as the watcher, in a process of its own.
class TrayIconWithARealWatcher : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_host);
        // m_watcher_on_bus follows the watcher's name as it appears and vanishes; start_watcher
        // and stop_watcher wait on it.
        m_watch = g_bus_watch_name_on_connection(
            m_host.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
                static_cast<TrayIconWithARealWatcher*>(self)->m_watcher_on_bus = true;
            },
            [](GDBusConnection*, const gchar*, gpointer self) {
                static_cast<TrayIconWithARealWatcher*>(self)->m_watcher_on_bus = false;
            },
            this, nullptr);
        // Counts the watcher's announcements of new items; tests wait on this count rather than on
        // the watcher's list alone.
        m_signal = g_dbus_connection_signal_subscribe(
            m_host.get(), nullptr, watcher_name, "StatusNotifierItemRegistered", watcher_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) {
                ++static_cast<TrayIconWithARealWatcher*>(self)->m_registered_signals;
            },
            this, nullptr);
    }
    void TearDown() override {
        // The watcher is stopped while the name watch is still in place, because stop_watcher
        // waits for the flag that watch clears.
        stop_watcher();
        g_dbus_connection_signal_unsubscribe(m_host.get(), m_signal);
        g_bus_unwatch_name(m_watch);
    }

    void start_watcher() {
        glib::ErrorSlot error;
        m_process = glib::GObjectPtr<GSubprocess>::adopt(
            g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, error.out(), "status-notifier-watcher", nullptr));
        ASSERT_TRUE(m_process) << error.text();
        // Returns only once the watcher owns its name, so a tray made afterwards has a watcher to
        // register with.
        ASSERT_TRUE(pump_until([&] { return m_watcher_on_bus; })) << "the watcher never took its name";
    }
    void stop_watcher() {
        if (!m_process) {
            return;
        }
        // On Unix, force_exit kills the process; the wait then reaps it, and the bus frees its
        // name once its connection closes.
        g_subprocess_force_exit(m_process.get());
        glib::ErrorSlot error;
        EXPECT_TRUE(g_subprocess_wait(m_process.get(), nullptr, error.out())) << error.text();
        // Reset so that TearDown does nothing more after a test has already stopped the watcher.
        m_process.reset();
        EXPECT_TRUE(pump_until([&] { return !m_watcher_on_bus; }));
    }

    // The watcher's list of items, as a host would read it.
    std::vector<std::string> registered_items() {
        glib::GVariantPtr reply = call(m_host.get(), watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
                                 g_variant_new("(ss)", watcher_name, "RegisteredStatusNotifierItems"));
        std::vector<std::string> items;
        if (!reply) {
            return items;
        }
        GVariant* list = nullptr;
        // The property is a string array boxed in "(v)"; its entries are borrowed while they are
        // copied, and then the list is released.
        g_variant_get(reply.get(), "(v)", &list);
        GVariantIter iter;
        g_variant_iter_init(&iter, list);
        const gchar* item = nullptr;
        while (g_variant_iter_next(&iter, "&s", &item)) {
            items.emplace_back(item);
        }
        g_variant_unref(list);
        return items;
    }

    bool lists_our_item() {
        for (const std::string& item : registered_items()) {
            // An entry counts if it contains the item's bus name, so an entry that carries more
            // than the bare name still matches.
            if (item.find(own_item_name()) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    glib::GObjectPtr<GDBusConnection> m_host = test_support::connect_to_session_bus();
    glib::GObjectPtr<GSubprocess> m_process;
    guint m_watch = 0;
    guint m_signal = 0;
    bool m_watcher_on_bus = false;
    int m_registered_signals = 0;
    Recorded m_recorded;
};

TEST_F(TrayIconWithARealWatcher, is_listed_by_the_watcher_and_registers_again_after_it_restarts) {
    // The watcher is up before the tray is made, so the first registration goes straight to it.
    start_watcher();
    std::unique_ptr<bridge::TrayIcon> tray = make_application_tray(m_recorded);
    ASSERT_TRUE(pump_until([&] { return m_registered_signals >= 1; })) << "the watcher never announced the item";
    EXPECT_TRUE(lists_our_item());

    stop_watcher();
    // Reset after the stop, so the next wait counts only a registration made after the restart.
    m_registered_signals = 0;
    start_watcher();
    ASSERT_TRUE(pump_until([&] { return m_registered_signals >= 1; })) << "the item did not register again";
    EXPECT_TRUE(lists_our_item());
}

// Runs in the child process of the test below; never returns.
[[noreturn]] void create_without_a_session_bus() {
    // Overwrites any inherited address with a path that does not exist, so no session bus can be
    // reached.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talvane-no-session-bus", TRUE);
    bridge::TrayIconSpec tray_spec;
    tray_spec.id = "Talvane";
    tray_spec.tooltip = "Talvane";
    tray_spec.icon_width = 1;
    tray_spec.icon_height = 1;
    tray_spec.icon_rgba = {0, 0, 0, 255};
    auto tray = create_tray_icon(std::move(tray_spec));
    // Success exits with code 1, which EXPECT_EXIT does not accept.
    if (tray.ok()) {
        _exit(1);
    }
    // The error goes to standard error, where the death test's pattern requires at least one
    // character after the prefix, so an empty error text fails.
    std::fprintf(stderr, "error text: %s\n", tray.error().c_str());
    _exit(0);
}

// GLib keeps the first session bus it finds for the life of the process, so the bus-less case
// runs in a fresh child process whose bus address points nowhere.
TEST(TrayIconWithoutASessionBus, fails_with_an_error_text) {
    // The threadsafe style runs the child by starting the test binary afresh, so the child has no
    // session bus already opened by this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(create_without_a_session_bus(), ::testing::ExitedWithCode(0), "error text: .+");
}

}  // namespace
}  // namespace talvane::shell::tray
