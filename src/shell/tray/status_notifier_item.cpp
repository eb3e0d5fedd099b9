// The tray icon on Linux: an org.kde.StatusNotifierItem we export ourselves over GDBus, with its
// menu served by DbusMenu. Hosts (panels) find it through the StatusNotifierWatcher; when no
// watcher runs, the item stays exported and registers as soon as one appears.
//
// Threading: everything here runs on the GLib main thread. GDBus dispatches our object's calls
// and the name callbacks in the main context that was the thread default when we registered
// them, which create_tray_icon's caller guarantees is the main one.

#include "shell/tray/status_notifier_item.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/callback_boundary.h"
#include "glib/event_loop_affinity.h"
#include "glib/glib_handles.h"
#include "shell/tray/dbus_menu.h"
#include "shell/tray/sni_protocol.h"

namespace talvane::shell::tray {
namespace {

using glib::ErrorSlot;
using glib::GDBusNodeInfoPtr;
using glib::GObjectPtr;
using glib::GVariantPtr;

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr int registration_retries = 10;
constexpr guint registration_retry_delay_ms = 200;
// The menu server exports its object once it has found the bus on its own; we wait for that
// before a host can learn of the item, checking every 20 ms for up to 5 s.
constexpr int menu_probe_attempts = 250;
constexpr guint menu_probe_delay_ms = 20;

constexpr const char* item_introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

void report_background_failure(const char* prefix, const std::string& detail) {
    std::fprintf(stderr, "%s%s\n", prefix, detail.c_str());
}

GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

class StatusNotifierItem final : public bridge::TrayIcon {
public:
    StatusNotifierItem(bridge::TrayIconSpec tray_spec, std::vector<std::uint8_t> argb, glib::GObjectPtr<GDBusConnection> connection)
        : m_spec(std::move(tray_spec)),
          m_argb(std::move(argb)),
          m_connection(std::move(connection)),
          m_bus_name(status_notifier_item_bus_name(static_cast<long>(getpid()))),
          m_cancellable(glib::GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

    ~StatusNotifierItem() override {
        // After these calls GDBus invokes none of our callbacks, so `this` may go.
        g_cancellable_cancel(m_cancellable.get());
        if (m_retry_timer != 0) {
            g_source_remove(m_retry_timer);
        }
        if (m_menu_probe_timer != 0) {
            g_source_remove(m_menu_probe_timer);
        }
        if (m_watch_id != 0) {
            g_bus_unwatch_name(m_watch_id);
        }
        if (m_owner_id != 0) {
            g_bus_unown_name(m_owner_id);
        }
        if (m_registration_id != 0) {
            g_dbus_connection_unregister_object(m_connection.get(), m_registration_id);
        }
        m_menu.reset();
    }

    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    Status start() {
        glib::ErrorSlot error;
        m_node_info = glib::GDBusNodeInfoPtr::adopt(g_dbus_node_info_new_for_xml(item_introspection, error.out()));
        if (!m_node_info) {
            return make_error("Could not describe the tray icon: " + error.text());
        }
        static const GDBusInterfaceVTable vtable = {&StatusNotifierItem::on_method_call,
                                                    &StatusNotifierItem::on_get_property,
                                                    nullptr,
                                                    {}};
        m_registration_id = g_dbus_connection_register_object(
            m_connection.get(), item_path,
            g_dbus_node_info_lookup_interface(m_node_info.get(), item_interface), &vtable, this,
            nullptr, error.out());
        if (m_registration_id == 0) {
            return make_error("Could not export the tray icon: " + error.text());
        }

        m_menu = std::make_unique<DbusMenu>(menu_path, m_spec.menu, m_spec.on_menu_event);
        m_menu_probes_left = menu_probe_attempts;
        probe_menu();

        m_owner_id = g_bus_own_name_on_connection(m_connection.get(), m_bus_name.c_str(),
                                                  G_BUS_NAME_OWNER_FLAGS_NONE,
                                                  &StatusNotifierItem::on_name_acquired,
                                                  &StatusNotifierItem::on_name_lost, this, nullptr);
        m_watch_id = g_bus_watch_name_on_connection(m_connection.get(), watcher_name,
                                                    G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                    &StatusNotifierItem::on_watcher_appeared,
                                                    &StatusNotifierItem::on_watcher_vanished, this, nullptr);
        return Status::success();
    }

private:
    // Registration needs both our name (the watcher looks us up by it) and a watcher; whichever
    // comes last triggers it, and every new watcher gets it again.
    void register_with_watcher() {
        if (!m_menu_ready || !m_name_acquired || !m_watcher_present) {
            return;
        }
        g_dbus_connection_call(m_connection.get(), watcher_name, watcher_path, watcher_name,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", m_bus_name.c_str()),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable.get(),
                               &StatusNotifierItem::on_registered, this);
    }

    // A watcher may take its bus name a moment before it exports its object; it then answers
    // that the object or method is unknown, and we ask again a little later.
    static bool watcher_not_ready(const GError* error) {
        return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
               g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
               g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    }

    void start_registration_attempts() {
        if (m_retry_timer != 0) {
            g_source_remove(m_retry_timer);
            m_retry_timer = 0;
        }
        m_retries_left = registration_retries;
        register_with_watcher();
    }

    // `self` is only touched when the call was not cancelled: the destructor cancels before the
    // item goes, and a cancelled call reports the cancellation even when its answer was in.
    static void on_registered(GObject* source, GAsyncResult* result, gpointer self) noexcept {
        glib::ErrorSlot error;
        auto reply = glib::GVariantPtr::adopt(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        if (reply || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            return;
        }
        auto* item = static_cast<StatusNotifierItem*>(self);
        if (watcher_not_ready(error.get()) && item->m_retries_left > 0 && item->m_retry_timer == 0) {
            --item->m_retries_left;
            item->m_retry_timer = g_timeout_add(registration_retry_delay_ms, &StatusNotifierItem::on_retry, item);
            return;
        }
        run_at_callback_boundary("tray registration reply", [&] {
            report_background_failure("Tray icon registration failed: ", error.text());
        });
    }

    // A host reads the Menu property and asks for the layout as soon as it hears of the item, so
    // the item registers only once the menu answers on the bus (asked through the bus, of ourselves).
    void probe_menu() {
        g_dbus_connection_call(m_connection.get(), g_dbus_connection_get_unique_name(m_connection.get()),
                               menu_path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable.get(),
                               &StatusNotifierItem::on_menu_probed, this);
    }

    static void on_menu_probed(GObject* source, GAsyncResult* result, gpointer self) noexcept {
        glib::ErrorSlot error;
        auto reply = glib::GVariantPtr::adopt(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        if (!reply && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            return;
        }
        auto* item = static_cast<StatusNotifierItem*>(self);
        if (!reply && item->m_menu_probes_left > 0) {
            --item->m_menu_probes_left;
            item->m_menu_probe_timer =
                g_timeout_add(menu_probe_delay_ms, &StatusNotifierItem::on_menu_probe_timer, item);
            return;
        }
        if (!reply) {
            run_at_callback_boundary("tray menu probe reply", [&] {
                report_background_failure("Tray menu is not on the bus: ", error.text());
            });
        }
        // Register all the same after the last attempt: an icon without its menu beats no icon.
        item->m_menu_ready = true;
        item->start_registration_attempts();
    }

    static gboolean on_menu_probe_timer(gpointer self) noexcept {
        auto* item = static_cast<StatusNotifierItem*>(self);
        item->m_menu_probe_timer = 0;
        item->probe_menu();
        return G_SOURCE_REMOVE;
    }

    static gboolean on_retry(gpointer self) noexcept {
        auto* item = static_cast<StatusNotifierItem*>(self);
        item->m_retry_timer = 0;
        item->register_with_watcher();
        return G_SOURCE_REMOVE;
    }

    static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self) noexcept {
        auto* item = static_cast<StatusNotifierItem*>(self);
        item->m_name_acquired = true;
        item->start_registration_attempts();
    }

    static void on_name_lost(GDBusConnection*, const gchar* name, gpointer self) noexcept {
        auto* item = static_cast<StatusNotifierItem*>(self);
        item->m_name_acquired = false;
        run_at_callback_boundary("tray bus name lost", [&] {
            report_background_failure("Tray icon lost its bus name: ", name != nullptr ? name : "");
        });
    }

    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) noexcept {
        auto* item = static_cast<StatusNotifierItem*>(self);
        item->m_watcher_present = true;
        item->start_registration_attempts();
    }

    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) noexcept {
        static_cast<StatusNotifierItem*>(self)->m_watcher_present = false;
    }

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self) noexcept {
        run_at_callback_boundary("Tray icon handler failed", [&] {
            auto* item = static_cast<StatusNotifierItem*>(self);
            gint32 x = 0;
            gint32 y = 0;
            if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ii)"))) {
                g_variant_get(parameters, "(ii)", &x, &y);
            }
            const std::optional<bridge::TrayIconEvent> event = icon_event_for_host_call(method, x, y, item->m_spec.id);
            // Answer first: the handler may destroy this item, after which nothing of it is touched.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (!event) {
                return;
            }
            const auto handler = item->m_spec.on_icon_event;
            if (handler) {
                handler(*event);
            }
        });
    }

    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* property, GError** error, gpointer self) noexcept {
        GVariant* value = nullptr;
        if (!run_at_callback_boundary("tray property read", [&] {
                value = static_cast<StatusNotifierItem*>(self)->property_value(property, error);
            })) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "Could not read %s", property);
        }
        return value;
    }

    GVariant* icon_pixmaps() const {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, m_argb.data(), m_argb.size(), 1);
        GVariant* pixmap = g_variant_new("(ii@ay)", static_cast<gint32>(m_spec.icon_width),
                                         static_cast<gint32>(m_spec.icon_height), bytes);
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
    }

    // A new floating value for GDBus, or nullptr with `error` set for a name we do not have.
    GVariant* property_value(const std::string& name, GError** error) const {
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string(m_spec.id.c_str());
        if (name == "Title") return g_variant_new_string(m_spec.tooltip.c_str());
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconPixmap") return icon_pixmaps();
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
        if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
            name == "AttentionIconName" || name == "AttentionMovieName") {
            return g_variant_new_string("");
        }
        if (name == "ToolTip") {
            return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), m_spec.tooltip.c_str(), "");
        }
        // A host opens the menu on Activate itself only when the application asks for that.
        if (name == "ItemIsMenu") return g_variant_new_boolean(m_spec.menu_on_left_click ? TRUE : FALSE);
        if (name == "Menu") return g_variant_new_object_path(menu_path);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name.c_str());
        return nullptr;
    }

    bridge::TrayIconSpec m_spec;
    std::vector<std::uint8_t> m_argb;
    glib::GObjectPtr<GDBusConnection> m_connection;
    std::string m_bus_name;
    glib::GObjectPtr<GCancellable> m_cancellable;
    glib::GDBusNodeInfoPtr m_node_info;
    std::unique_ptr<DbusMenu> m_menu;
    guint m_registration_id = 0;
    guint m_owner_id = 0;
    guint m_watch_id = 0;
    guint m_retry_timer = 0;
    guint m_menu_probe_timer = 0;
    int m_menu_probes_left = 0;
    bool m_menu_ready = false;
    int m_retries_left = 0;
    bool m_name_acquired = false;
    bool m_watcher_present = false;
};

}  // namespace

Result<std::unique_ptr<bridge::TrayIcon>> create_tray_icon(bridge::TrayIconSpec tray_spec) {
    glib::assert_on_event_loop();
    auto argb = argb32_network_order_from_rgba(tray_spec.icon_width, tray_spec.icon_height, tray_spec.icon_rgba);
    if (!argb) {
        return make_error(argb.error());
    }
    glib::ErrorSlot error;
    auto connection =
        glib::GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!connection) {
        return make_error("No session bus for the tray icon: " + error.text());
    }
    auto item = std::make_unique<StatusNotifierItem>(std::move(tray_spec), std::move(argb).value(),
                                                           std::move(connection));
    if (Status started = item->start(); !started) {
        return make_error(started.error());
    }
    return std::unique_ptr<bridge::TrayIcon>(std::move(item));
}

}  // namespace talvane::shell::tray
