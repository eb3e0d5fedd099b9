#include "notifications/fdo/fdo_toast_facility.h"

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/callback_boundary.h"
#include "context/build_settings.h"
#include "glib/event_loop_affinity.h"
#include "glib/glib_handles.h"
#include "notifications/fdo/icon_theme.h"
#include "notifications/fdo/notify_call.h"

namespace talvane::notifications::fdo {

using glib::ErrorSlot;
using glib::GObjectPtr;
using glib::GVariantPtr;

namespace {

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
    glib::GObjectPtr<GDBusConnection> bus;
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
    run_at_callback_boundary("notification server signal", [&] {
        ShownState& state = **static_cast<std::shared_ptr<ShownState>*>(data);
        if (g_strcmp0(signal_name, kActionInvoked) == 0) {
            report_action(state, parameters);
        } else if (g_strcmp0(signal_name, kNotificationClosed) == 0) {
            forget_closed(state, parameters);
        }
    });
}

void release_state(gpointer data) { delete static_cast<std::shared_ptr<ShownState>*>(data); }

guint subscribe(GDBusConnection* bus, const char* signal_name, const std::shared_ptr<ShownState>& state) {
    return g_dbus_connection_signal_subscribe(bus, kServerName, kServerInterface, signal_name, kServerPath, nullptr,
                                              G_DBUS_SIGNAL_FLAGS_NONE, on_server_signal,
                                              new std::shared_ptr<ShownState>(state), release_state);
}

// The image-data hint's value, a floating variant that copies the pixels.
GVariant* image_data_variant(const ImageData& image) {
    GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.data.data(), image.data.size(), 1);
    return g_variant_new("(iiibii@ay)", image.width, image.height, image.rowstride, image.has_alpha ? TRUE : FALSE,
                         image.bits_per_sample, image.channels, pixels);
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
    if (arguments.image_data) {
        g_variant_builder_add(&hints, "{sv}", std::string(kImageDataHint).c_str(),
                              image_data_variant(*arguments.image_data));
    }
    if (arguments.suppress_sound) {
        g_variant_builder_add(&hints, "{sv}", std::string(kSuppressSoundHint).c_str(), g_variant_new_boolean(TRUE));
    }
    return g_variant_new("(susssasa{sv}i)", arguments.app_name.c_str(), guint32{0}, arguments.app_icon.c_str(),
                         arguments.summary.c_str(), arguments.body.c_str(), &actions, &hints,
                         arguments.expire_timeout);
}

// One Notify call in flight: the server's answer (however late) and the wait's bound race to
// report the outcome; the first one does.
struct PendingNotify {
    std::shared_ptr<ShownState> state;
    Toast toast;
    ApplicationIcon icon = ApplicationIcon::embedded;
    ShowDone done;
    guint bound = 0;
    long long bound_ms = 0;

    void report(Status shown) {
        if (!done) return;
        ShowDone once = std::move(done);
        done = nullptr;
        once(std::move(shown));
    }
};

using PendingRef = std::shared_ptr<PendingNotify>;

void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingRef> owned(static_cast<PendingRef*>(data));
    PendingNotify& pending = **owned;
    run_at_callback_boundary("notification server reply", [&] {
        glib::ErrorSlot error;
        auto reply = glib::GVariantPtr::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        if (pending.bound != 0) {
            g_source_remove(pending.bound);
            pending.bound = 0;
        }
        if (!reply) {
            pending.report(make_error("the notification server did not show the toast: " + error.text()));
            return;
        }
        guint32 id = 0;
        g_variant_get(reply.get(), "(u)", &id);
        // The server's signals are handled on this thread after this callback: a click on this
        // toast finds its data, also when the page has already been told the toast failed.
        pending.state->shown.remember(id, std::move(pending.toast.extra_data));
        pending.report(Status::success());
    });
}

// The server's name and version decide the default action's label; a server that does not
// answer them gets the unlabelled action. The Notify goes out either way, on the same connection.
void on_server_information(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingRef> owned(static_cast<PendingRef*>(data));
    run_at_callback_boundary("notification server information", [&] {
        glib::ErrorSlot error;
        auto reply = glib::GVariantPtr::adopt(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        DefaultActionLabel label = DefaultActionLabel::none;
        if (reply) {
            const gchar* name = nullptr;
            const gchar* version = nullptr;
            g_variant_get(reply.get(), "(&s&s&s&s)", &name, nullptr, &version, nullptr);
            label = default_action_label_for(ServerInformation{name, version});
        }
        PendingNotify& pending = **owned;
        // No time-out of GDBus's own: the answer is awaited for as long as the bus connection
        // lives.
        g_dbus_connection_call(G_DBUS_CONNECTION(source), kServerName, kServerPath, kServerInterface, "Notify",
                               notify_parameters(notify_arguments_for(pending.toast, pending.icon, label)),
                               G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, on_notify_reply,
                               new PendingRef(*owned));
    });
}

gboolean on_notify_bound(gpointer data) {
    PendingNotify& pending = **static_cast<PendingRef*>(data);
    run_at_callback_boundary("notification server answer bound", [&] {
        pending.bound = 0;
        pending.report(make_error("the notification server did not answer within " +
                                  std::to_string(pending.bound_ms) + " ms"));
    });
    return G_SOURCE_REMOVE;
}

}  // namespace

FdoToastFacility::FdoToastFacility(std::chrono::milliseconds answer_bound)
    : m_answer_bound(answer_bound), m_state(std::make_shared<detail::ShownState>()) {}

FdoToastFacility::~FdoToastFacility() = default;

void FdoToastFacility::add_activation_listener(ActivationListener listener) {
    m_state->listeners.push_back(std::move(listener));
}

void FdoToastFacility::show(const Toast& toast, ShowDone done) {
    glib::assert_on_event_loop();
    if (!m_subscriptions) {
        glib::ErrorSlot error;
        auto bus = glib::GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        if (!bus) {
            done(make_error("no session bus: " + error.text()));
            return;
        }
        // Subscribed before the first Notify, so no click on a toast can come before them.
        auto subscriptions = std::make_unique<detail::ServerSubscriptions>();
        subscriptions->action_invoked = subscribe(bus.get(), kActionInvoked, m_state);
        subscriptions->closed = subscribe(bus.get(), kNotificationClosed, m_state);
        subscriptions->bus = std::move(bus);
        m_subscriptions = std::move(subscriptions);
    }

    auto pending = std::make_shared<PendingNotify>();
    pending->state = m_state;
    pending->toast = toast;
    pending->icon = icon_theme_has(context::build::kIdentifier) ? ApplicationIcon::in_icon_theme
                                                                  : ApplicationIcon::embedded;
    pending->done = std::move(done);
    pending->bound_ms = m_answer_bound.count();
    // A server answers at once; one that has not shown the toast within the bound counts as
    // refusing (its late answer is still kept).
    pending->bound = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(m_answer_bound.count()), on_notify_bound,
                                        new PendingRef(pending),
                                        [](gpointer data) { delete static_cast<PendingRef*>(data); });
    // Asked anew for every toast: the server that answers may change while the program runs.
    g_dbus_connection_call(m_subscriptions->bus.get(), kServerName, kServerPath, kServerInterface,
                           "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT,
                           nullptr, on_server_information, new PendingRef(pending));
}

}  // namespace talvane::notifications::fdo
