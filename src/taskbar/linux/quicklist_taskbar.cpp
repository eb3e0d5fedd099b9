#include "taskbar/linux/quicklist_taskbar.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/callback_boundary.h"
#include "glib/event_loop_affinity.h"
#include "taskbar/voice_buttons.h"

namespace talvane::taskbar::linux_os {

namespace {
constexpr const char* kLauncherEntryInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kIconDataProperty = "icon-data";

using Self = std::weak_ptr<QuicklistTaskbar*>;

std::string_view text_or_empty(const gchar* text) { return text != nullptr ? text : ""; }

void release_self(gpointer self) { delete static_cast<Self*>(self); }

// A GLib source's callback on the main context: runs `member` of the taskbar once, unless the
// taskbar has gone by then.
template <void (QuicklistTaskbar::*Member)()>
gboolean run_if_alive(gpointer data) noexcept {
    run_at_callback_boundary("dock quicklist announcement", [&] {
        if (auto owner = static_cast<const Self*>(data)->lock(); owner && *owner != nullptr) {
            ((*owner)->*Member)();
        }
    });
    return G_SOURCE_REMOVE;
}
}  // namespace

QuicklistTaskbar::QuicklistTaskbar(GDBusConnection* connection, IconPngs icons, ClickHandler on_click)
    : m_connection(glib::GObjectPtr<GDBusConnection>::share(connection)),
      m_icons(std::move(icons)),
      m_on_click(std::move(on_click)),
      m_root(glib::GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new())),
      m_self(std::make_shared<QuicklistTaskbar*>(this)) {
    for (std::uint32_t i = 0; i < VOICE_BUTTON_COUNT; ++i) {
        const std::uint32_t id = VOICE_BUTTON_FIRST_ID + i;
        auto item = glib::GObjectPtr<DbusmenuMenuitem>::adopt(
            dbusmenu_menuitem_new_with_id(static_cast<gint>(id)));
        // Hidden until the first add: a dock that asks early sees an empty list.
        dbusmenu_menuitem_property_set_bool(item.get(), DBUSMENU_MENUITEM_PROP_VISIBLE, FALSE);
        auto slot = std::make_unique<Slot>(Slot{this, id, glib::GObjectPtr<DbusmenuMenuitem>::share(item.get())});
        slot->handler = g_signal_connect(item.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                         G_CALLBACK(&QuicklistTaskbar::on_item_activated), slot.get());
        dbusmenu_menuitem_child_append(m_root.get(), item.get());
        m_slots.push_back(std::move(slot));
    }
    // The server finds the session bus by itself and exports the root once it has it.
    m_server = glib::GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(kQuicklistPath));
    dbusmenu_server_set_root(m_server.get(), m_root.get());
    // The server has no signal for a read of the layout, so the calls are heard on the bus. The
    // server's connection is the process's shared session bus, the one the host hands in.
    m_read_filter = g_dbus_connection_add_filter(m_connection.get(), &QuicklistTaskbar::on_incoming_message,
                                                 new Self(m_self), &release_self);
}

QuicklistTaskbar::~QuicklistTaskbar() {
    *m_self = nullptr;
    // The filter may still run once on GDBus's thread; it holds only a weak reference.
    g_dbus_connection_remove_filter(m_connection.get(), m_read_filter);
    if (m_retry_timer != 0) {
        g_source_remove(m_retry_timer);
    }
    // Handlers go first: the items may outlive us inside the server while it is disposed.
    for (const auto& slot : m_slots) {
        g_signal_handler_disconnect(slot->item.get(), slot->handler);
    }
    m_server.reset();
}

Status QuicklistTaskbar::add_buttons(const VoiceButtons& buttons) {
    glib::assert_on_event_loop();
    apply(buttons);
    m_schedule.entry_created();
    return announce_and_schedule();
}

Status QuicklistTaskbar::update_buttons(const VoiceButtons& buttons) {
    glib::assert_on_event_loop();
    apply(buttons);
    // dbusmenu tells a dock that has read the menu about changed properties itself; a dock that
    // dropped the earlier Updates gets another chance with every change.
    return announce_and_schedule();
}

void QuicklistTaskbar::apply(const VoiceButtons& buttons) {
    const QuicklistItems items = quicklist_items(buttons);
    for (std::size_t i = 0; i < items.size(); ++i) {
        DbusmenuMenuitem* item = m_slots[i]->item.get();
        const QuicklistItem& wanted = items[i];
        m_slots[i]->id = static_cast<std::uint32_t>(wanted.id);
        const std::string label(wanted.label);
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, label.c_str());
        const std::vector<std::uint8_t>& png = m_icons[voice_icon_index(wanted.icon)];
        dbusmenu_menuitem_property_set_byte_array(item, kIconDataProperty, png.data(), png.size());
        dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_VISIBLE, wanted.visible ? TRUE : FALSE);
    }
}

Status QuicklistTaskbar::announce() {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "quicklist", g_variant_new_string(kQuicklistPath));
    const std::string app_uri(kLauncherAppUri);
    glib::ErrorSlot error;
    if (!g_dbus_connection_emit_signal(m_connection.get(), nullptr, kLauncherEntryPath, kLauncherEntryInterface,
                                       "Update", g_variant_new("(sa{sv})", app_uri.c_str(), &properties),
                                       error.out())) {
        return make_error(error.text());
    }
    return Status::success();
}

Status QuicklistTaskbar::announce_and_schedule() {
    Status announced = announce();
    // A failed emission is retried like an unanswered one.
    m_schedule.announced(std::chrono::steady_clock::now());
    arm_retry_timer();
    return announced;
}

void QuicklistTaskbar::arm_retry_timer() {
    if (m_retry_timer != 0) {
        g_source_remove(m_retry_timer);
        m_retry_timer = 0;
    }
    const std::optional<AnnounceSchedule::TimePoint> due = m_schedule.next_retry();
    if (!due) {
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
    m_retry_timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)),
                                       &run_if_alive<&QuicklistTaskbar::on_retry_due>, new Self(m_self),
                                       &release_self);
}

void QuicklistTaskbar::on_retry_due() {
    // The source ends when this returns.
    m_retry_timer = 0;
    if (m_schedule.take_due_retry(std::chrono::steady_clock::now())) {
        // A failure is dropped: the next retry tries again.
        (void)announce();
    }
    arm_retry_timer();
}

void QuicklistTaskbar::on_layout_read() {
    m_schedule.layout_read();
    arm_retry_timer();
}

GDBusMessage* QuicklistTaskbar::on_incoming_message(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                                    gpointer self) noexcept {
    // GDBus's worker thread: reads the message and posts, nothing else.
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
        is_quicklist_read(text_or_empty(g_dbus_message_get_path(message)),
                          text_or_empty(g_dbus_message_get_interface(message)),
                          text_or_empty(g_dbus_message_get_member(message)))) {
        run_at_callback_boundary("dock quicklist read", [&] {
            g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &run_if_alive<&QuicklistTaskbar::on_layout_read>,
                                       new Self(*static_cast<const Self*>(self)), &release_self);
        });
    }
    return message;
}

void QuicklistTaskbar::on_item_activated(DbusmenuMenuitem*, guint, gpointer data) noexcept {
    // A click that cannot be handed on is dropped.
    run_at_callback_boundary("dock quicklist click", [&] {
        const auto* slot = static_cast<const Slot*>(data);
        // Copies: the handler may end up releasing this taskbar.
        const ClickHandler handler = slot->owner->m_on_click;
        const std::uint32_t id = slot->id;
        if (handler) {
            handler(id);
        }
    });
}

}  // namespace talvane::taskbar::linux_os
