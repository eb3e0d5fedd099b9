#include "notifications/fdo/fdo_toast_facility.h"

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "notifications/fdo/notify_call.h"
#include "shell/glib_handles.h"

namespace talvane::notifications::fdo {

using shell::detail::ErrorSlot;
using shell::detail::GObjectPtr;
using shell::detail::GVariantPtr;

namespace {

// How long show() waits for the server's answer on the event-loop thread. A server answers
// Notify at once; one that does not within this time counts as refusing.
constexpr int kNotifyWaitMs = 5000;

constexpr const char* kActionInvoked = "ActionInvoked";
constexpr const char* kNotificationClosed = "NotificationClosed";

}  // namespace

namespace detail {

// What the facility and its signal handlers share. Event-loop thread only.
struct ShownState {
    ShownToasts shown;
    std::vector<ActivationListener> listeners;
};

// The session bus and the two signal subscriptions on it; removes them when destroyed.
struct ServerSubscriptions {
    GObjectPtr<GDBusConnection> bus;
    guint action_invoked = 0;
    guint closed = 0;

    ServerSubscriptions() = default;
    ServerSubscriptions(const ServerSubscriptions&) = delete;
    ServerSubscriptions& operator=(const ServerSubscriptions&) = delete;
    ~ServerSubscriptions() {
        if (action_invoked != 0) {
            g_dbus_connection_signal_unsubscribe(bus.get(), action_invoked);
        }
        if (closed != 0) {
            g_dbus_connection_signal_unsubscribe(bus.get(), closed);
        }
    }
};

}  // namespace detail

namespace {

using detail::ShownState;

void report_action(ShownState& state, GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        return;
    }
    guint32 id = 0;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    std::optional<ExtraData> extra_data = state.shown.find(id);
    // The server reports the actions of every program's notifications; only ours are answered.
    if (!extra_data) {
        return;
    }
    const ActivationReport report{action_id_for(key), std::move(extra_data)};
    // A listener may add listeners; the ones present when the click came are called.
    const std::vector<ActivationListener> listeners = state.listeners;
    for (const ActivationListener& listener : listeners) {
        listener(report);
    }
}

void forget_closed(ShownState& state, GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        return;
    }
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    state.shown.forget(id);
}

// A GDBus signal callback: nothing may unwind into GLib.
void on_server_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal_name,
                      GVariant* parameters, gpointer data) {
    try {
        ShownState& state = **static_cast<std::shared_ptr<ShownState>*>(data);
        if (g_strcmp0(signal_name, kActionInvoked) == 0) {
            report_action(state, parameters);
        } else if (g_strcmp0(signal_name, kNotificationClosed) == 0) {
            forget_closed(state, parameters);
        }
    } catch (...) {
    }
}

void release_state(gpointer data) { delete static_cast<std::shared_ptr<ShownState>*>(data); }

guint subscribe(GDBusConnection* bus, const char* signal_name, const std::shared_ptr<ShownState>& state) {
    return g_dbus_connection_signal_subscribe(bus, kServerName, kServerInterface, signal_name, kServerPath, nullptr,
                                              G_DBUS_SIGNAL_FLAGS_NONE, on_server_signal,
                                              new std::shared_ptr<ShownState>(state), release_state);
}

// The Notify call's parameters, a floating variant.
GVariant* notify_parameters(const NotifyArguments& arguments) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const std::string& action : arguments.actions) {
        g_variant_builder_add(&actions, "s", action.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", std::string(kDesktopEntryHint).c_str(),
                          g_variant_new_string(arguments.desktop_entry.c_str()));
    if (arguments.suppress_sound) {
        g_variant_builder_add(&hints, "{sv}", std::string(kSuppressSoundHint).c_str(), g_variant_new_boolean(TRUE));
    }
    return g_variant_new("(susssasa{sv}i)", arguments.app_name.c_str(), guint32{0}, "", arguments.summary.c_str(),
                         arguments.body.c_str(), &actions, &hints, arguments.expire_timeout);
}

}  // namespace

FdoToastFacility::FdoToastFacility() : m_state(std::make_shared<detail::ShownState>()) {}

FdoToastFacility::~FdoToastFacility() = default;

void FdoToastFacility::add_activation_listener(ActivationListener listener) {
    m_state->listeners.push_back(std::move(listener));
}

Status FdoToastFacility::show(const Toast& toast) {
    if (!m_subscriptions) {
        ErrorSlot error;
        auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        if (!bus) {
            return make_error("no session bus: " + error.text());
        }
        // Subscribed before the first Notify, so no click on a toast can come before them.
        auto subscriptions = std::make_unique<detail::ServerSubscriptions>();
        subscriptions->action_invoked = subscribe(bus.get(), kActionInvoked, m_state);
        subscriptions->closed = subscribe(bus.get(), kNotificationClosed, m_state);
        subscriptions->bus = std::move(bus);
        m_subscriptions = std::move(subscriptions);
    }

    ErrorSlot error;
    auto reply = GVariantPtr::adopt(g_dbus_connection_call_sync(
        m_subscriptions->bus.get(), kServerName, kServerPath, kServerInterface, "Notify",
        notify_parameters(notify_arguments_for(toast)), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotifyWaitMs,
        nullptr, error.out()));
    if (!reply) {
        return make_error("the notification server did not show the toast: " + error.text());
    }
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    // The server's signals are handled on this thread, after this returns: the click on this
    // toast finds its data.
    m_state->shown.remember(id, toast.extra_data);
    return Status::success();
}

}  // namespace talvane::notifications::fdo
