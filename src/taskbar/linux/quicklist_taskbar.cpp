#include "taskbar/linux/quicklist_taskbar.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <string>
#include <utility>

#include "base/callback_boundary.h"
#include "glib/event_loop_affinity.h"
#include "taskbar/voice_buttons.h"

namespace talvane::taskbar::linux_dock {

namespace {
constexpr const char* kLauncherEntryInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kIconDataProperty = "icon-data";
}  // namespace

QuicklistTaskbar::QuicklistTaskbar(GDBusConnection* connection, IconPngs icons, ClickHandler on_click)
    : m_connection(glib::GObjectPtr<GDBusConnection>::share(connection)),
      m_icons(std::move(icons)),
      m_on_click(std::move(on_click)),
      m_root(glib::GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new())) {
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
}

QuicklistTaskbar::~QuicklistTaskbar() {
    // Handlers go first: the items may outlive us inside the server while it is disposed.
    for (const auto& slot : m_slots) {
        g_signal_handler_disconnect(slot->item.get(), slot->handler);
    }
    m_server.reset();
}

Status QuicklistTaskbar::add_buttons(const VoiceButtons& buttons) {
    glib::assert_on_event_loop();
    apply(buttons);
    return announce();
}

Status QuicklistTaskbar::update_buttons(const VoiceButtons& buttons) {
    glib::assert_on_event_loop();
    // dbusmenu tells the dock about changed properties itself.
    apply(buttons);
    return Status::success();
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

}  // namespace talvane::taskbar::linux_dock
