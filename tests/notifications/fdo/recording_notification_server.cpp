/*
 * Runs a freedesktop notification server on its own thread and GLib main context. It owns the
 * well-known name on the session bus, records each Notify call and answers it as set at
 * construction: with a new id, with a D-Bus error, or not until release_held. The constructor
 * blocks until the thread reports whether connecting, registering the object and claiming the name
 * succeeded. The test thread reads the recorded calls under m_mutex while the server thread
 * appends to them, and it asks for signals to be emitted on the server's connection. The
 * destructor answers any held calls, queues a quit on the server loop and joins the thread, which
 * then releases the name and closes its connection.
 */
#include "recording_notification_server.h"

#include <string_view>
#include <utility>

namespace talvane::notifications::fdo::testing {

namespace {

using glib::ErrorSlot;
using glib::GDBusNodeInfoPtr;
using glib::GObjectPtr;
using glib::GVariantPtr;

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A RequestName flag that makes the request fail, rather than wait in line, when another
// connection already owns the name.
constexpr guint32 kDoNotQueue = 4;
// The RequestName reply meaning this connection has become the primary owner of the name.
constexpr guint32 kPrimaryOwner = 1;

// GDBus checks incoming calls against these argument types, so a call with the wrong signature is
// rejected before handle_method_call runs.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)xml";

ImageData read_image_data(GVariant* value) {
    ImageData image;
    gboolean has_alpha = FALSE;
    GVariant* pixels = nullptr;
    // "@ay" hands back a new reference to the byte array as a GVariant; the next line adopts it so
    // that it is released.
    g_variant_get(value, "(iiibii@ay)", &image.width, &image.height, &image.rowstride, &has_alpha,
                  &image.bits_per_sample, &image.channels, &pixels);
    glib::GVariantPtr owned = glib::GVariantPtr::adopt(pixels);
    image.has_alpha = has_alpha != FALSE;
    gsize size = 0;
    // bytes points into the owned variant, so it is copied into image.data before owned goes out
    // of scope.
    const auto* bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(owned.get(), &size, 1));
    image.data.assign(bytes, bytes + size);
    return image;
}

NotifyCall read_notify(GVariant* parameters) {
    NotifyCall call;
    const gchar* app_name = nullptr;
    const gchar* app_icon = nullptr;
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    // The "&s" strings borrow from parameters and are copied into std::string below. The two
    // iterators are new and are freed after use.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &call.replaces_id, &app_icon, &summary, &body,
                  &actions, &hints, &call.expire_timeout);
    call.app_name = app_name;
    call.app_icon = app_icon;
    call.summary = summary;
    call.body = body;
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) {
        call.actions.emplace_back(action);
    }
    g_variant_iter_free(actions);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // "v" yields a new reference on each pass; adopting it releases each hint's value.
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
        glib::GVariantPtr owned = glib::GVariantPtr::adopt(value);
        // Only an image-data hint of the expected structure goes to image_data; a hint of any
        // other shape is printed like the rest.
        if (std::string_view(key) == kImageDataHint && g_variant_is_of_type(owned.get(), G_VARIANT_TYPE("(iiibiiay)"))) {
            call.image_data = read_image_data(owned.get());
            continue;
        }
        // Printing without type annotations turns a string hint into quoted text such as 'x' and a
        // boolean into true.
        glib::GCharPtr text(g_variant_print(owned.get(), FALSE));
        call.hints[key] = text.get();
    }
    g_variant_iter_free(hints);
    return call;
}

}  // namespace

RecordingNotificationServer::RecordingNotificationServer(ServerAnswer answer, ServerIdentity identity)
    : m_answer(answer), m_identity(std::move(identity)), m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    m_thread = std::thread([this, started = std::move(started)]() mutable { serve(std::move(started)); });
    // This blocks until serve reports. By then m_connection is either set or the failure text
    // explains why it is not.
    m_start_failure = result.get();
}

RecordingNotificationServer::~RecordingNotificationServer() {
    // Held Notify calls are answered first, so no invocation is left unanswered when the loop
    // stops.
    release_held();
    // Queued on the server's context rather than called here, so that a quit cannot come before
    // the loop has started and be lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_loop, nullptr);
    g_source_attach(quit, m_context);
    g_source_unref(quit);
    // The loop and context are released only after the thread has finished with them.
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

std::vector<NotifyCall> RecordingNotificationServer::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void RecordingNotificationServer::emit_action_invoked(std::uint32_t id, const std::string& action_key) {
    // A null destination broadcasts the signal, so any connection with a matching match rule
    // receives it.
    g_dbus_connection_emit_signal(m_connection.get(), nullptr, kPath, kInterface, "ActionInvoked",
                                  g_variant_new("(us)", id, action_key.c_str()), nullptr);
}

void RecordingNotificationServer::emit_notification_closed(std::uint32_t id, std::uint32_t reason) {
    g_dbus_connection_emit_signal(m_connection.get(), nullptr, kPath, kInterface, "NotificationClosed",
                                  g_variant_new("(uu)", id, reason), nullptr);
}

void RecordingNotificationServer::release_held() {
    std::vector<std::pair<GDBusMethodInvocation*, std::uint32_t>> held;
    {
        std::lock_guard lock(m_mutex);
        // The held calls are taken out under the lock and answered outside it. A second call finds
        // the list empty and does nothing.
        held.swap(m_held);
    }
    for (auto& [invocation, id] : held) {
        // Returning a value takes over the invocation's reference, so each held call is answered
        // exactly once.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    }
}

void RecordingNotificationServer::handle_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                     const gchar* method, GVariant* parameters,
                                                     GDBusMethodInvocation* invocation, gpointer self) {
    // A GDBus callback: nothing may unwind into GLib.
    try {
        // self is the object pointer passed as user data when serve registered the object.
        static_cast<RecordingNotificationServer*>(self)->on_method_call(method, parameters, invocation);
    } catch (...) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "the recording server failed");
    }
}

void RecordingNotificationServer::on_method_call(const gchar* method, GVariant* parameters,
                                                 GDBusMethodInvocation* invocation) {
    const std::string name = method;
    if (name == "Notify") {
        std::uint32_t id = 0;
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(read_notify(parameters));
            // Ids are assigned under the lock in the order Notify calls arrive, before the answer
            // is chosen, so held and refused calls use up ids too.
            id = m_next_id++;
        }
        if (m_answer == ServerAnswer::holds) {
            std::lock_guard lock(m_mutex);
            // The invocation's reference passes to whoever answers it (release_held).
            m_held.emplace_back(invocation, id);
            return;
        }
        if (m_answer == ServerAnswer::refuses) {
            // A refused call is still recorded in m_calls before the error goes back.
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.Notifications.Error.ExcessNotificationGenerated", "not now");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (name == "GetCapabilities") {
        const gchar* capabilities[] = {"actions", "body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "GetServerInformation") {
        // The four strings are the server's name, vendor, version and protocol version, in that
        // order.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", m_identity.name.c_str(), "test",
                                                                         m_identity.version.c_str(), "1.2"));
    } else {
        // Any other method, such as CloseNotification, gets an empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

void RecordingNotificationServer::serve(std::promise<std::string> started) {
    // Making m_context the thread default means the connection created below dispatches its method
    // calls to m_context, which m_loop runs.
    g_main_context_push_thread_default(m_context);
    const GDBusInterfaceVTable vtable = {handle_method_call, nullptr, nullptr, {}};
    std::string failure;
    guint registration = 0;
    {
        glib::ErrorSlot error;
        glib::GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        if (address) {
            // A connection of its own, rather than the shared session bus, so it can be closed on
            // teardown. The message-bus flag makes it register with the bus daemon.
            m_connection = glib::GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
                address.get(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, error.out()));
        }
        if (!m_connection) {
            failure = "no session bus: " + error.text();
        }
    }
    glib::GDBusNodeInfoPtr node = glib::GDBusNodeInfoPtr::adopt(g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
    if (failure.empty()) {
        glib::ErrorSlot error;
        // The introspection data declares a single interface, so index 0 is it.
        registration = g_dbus_connection_register_object(m_connection.get(), kPath, node.get()->interfaces[0],
                                                         &vtable, this, nullptr, error.out());
        if (registration == 0) {
            failure = "cannot register the object: " + error.text();
        }
    }
    if (failure.empty()) {
        glib::ErrorSlot error;
        glib::GVariantPtr reply = glib::GVariantPtr::adopt(g_dbus_connection_call_sync(
            m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", kName, kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, error.out()));
        guint32 outcome = 0;
        if (reply) {
            g_variant_get(reply.get(), "(u)", &outcome);
        }
        // outcome stays 0 when the call failed, so a failed call, a queued request and an existing
        // owner all count as failures.
        if (outcome != kPrimaryOwner) {
            failure = "cannot own " + std::string(kName) + " " + error.text();
        }
    }
    const bool serving = failure.empty();
    // Setting the value unblocks the constructor; the loop runs only when there was no failure.
    started.set_value(failure);
    if (serving) {
        // The loop runs until the destructor's idle quit fires on this context.
        g_main_loop_run(m_loop);
        // Released before the next test's server asks for the name.
        glib::GVariantPtr released = glib::GVariantPtr::adopt(g_dbus_connection_call_sync(
            m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName", g_variant_new("(s)", kName), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            nullptr));
    }
    if (registration != 0) {
        // The object is unregistered and the connection closed on every path, including after a
        // start that only partly succeeded.
        g_dbus_connection_unregister_object(m_connection.get(), registration);
    }
    if (m_connection) {
        g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
        m_connection.reset();
    }
    // The push from the start of serve is undone on this same thread before it exits.
    g_main_context_pop_thread_default(m_context);
}

}  // namespace talvane::notifications::fdo::testing
