#include "shell/tray/dbus_menu.h"

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <cstdio>
#include <exception>

#include "base/callback_boundary.h"
#include "glib/event_loop_affinity.h"

namespace talvane::shell::tray {

DbusMenu::DbusMenu(const char* object_path, const std::vector<bridge::TrayMenuItem>& items, ItemHandler on_item)
    : m_on_item(std::move(on_item)), m_root(glib::GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new())) {
    glib::assert_on_event_loop();
    for (const bridge::TrayMenuItem& entry : items) {
        auto item = glib::GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
        if (entry.separator) {
            dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_TYPE,
                                           DBUSMENU_CLIENT_TYPES_SEPARATOR);
        } else {
            dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
            dbusmenu_menuitem_property_set_bool(item.get(), DBUSMENU_MENUITEM_PROP_ENABLED,
                                                entry.enabled ? TRUE : FALSE);
            auto slot = std::make_unique<Slot>(
                Slot{this, entry.id, glib::GObjectPtr<DbusmenuMenuitem>::share(item.get())});
            slot->handler = g_signal_connect(item.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                             G_CALLBACK(&DbusMenu::on_item_activated), slot.get());
            m_slots.push_back(std::move(slot));
        }
        dbusmenu_menuitem_child_append(m_root.get(), item.get());
    }
    // The server finds the session bus by itself and exports the root once it has it.
    m_server = glib::GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(object_path));
    dbusmenu_server_set_root(m_server.get(), m_root.get());
}

DbusMenu::~DbusMenu() {
    // Handlers go first: the items may outlive us inside the server while it is disposed.
    for (const auto& slot : m_slots) {
        g_signal_handler_disconnect(slot->item.get(), slot->handler);
    }
    m_server.reset();
}

void DbusMenu::on_item_activated(DbusmenuMenuitem*, guint, gpointer data) noexcept {
    run_at_callback_boundary("Tray menu handler failed", [&] {
        const auto* slot = static_cast<const Slot*>(data);
        // Copies, because the handler may destroy this menu (quitting tears the tray down).
        const ItemHandler handler = slot->owner->m_on_item;
        const std::string item_id = slot->item_id;
        if (handler) {
            handler(item_id);
        }
    });
}

}  // namespace talvane::shell::tray
