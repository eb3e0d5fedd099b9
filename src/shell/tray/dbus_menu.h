#pragma once
// The tray menu, exported on the session bus as a com.canonical.dbusmenu object by
// libdbusmenu-glib. The StatusNotifierItem names its path in its Menu property; the host draws
// the menu and sends the clicks back here. Create, use and destroy on the GLib main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/tray_icon.h"
#include "glib/glib_handles.h"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace talvane::shell::tray {

class DbusMenu {
public:
    using ItemHandler = std::function<void(const std::string& item_id)>;

    // `on_item` hears the id of every clicked item, on the GLib main thread.
    DbusMenu(const char* object_path, const std::vector<bridge::TrayMenuItem>& items, ItemHandler on_item);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

private:
    // One per clickable item; GLib holds a pointer to it until the handler is disconnected.
    struct Slot {
        DbusMenu* owner;
        std::string item_id;
        glib::GObjectPtr<DbusmenuMenuitem> item;
        gulong handler = 0;
    };
    static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer slot) noexcept;

    ItemHandler m_on_item;
    glib::GObjectPtr<DbusmenuMenuitem> m_root;
    std::vector<std::unique_ptr<Slot>> m_slots;
    glib::GObjectPtr<DbusmenuServer> m_server;
};

}  // namespace talvane::shell::tray
