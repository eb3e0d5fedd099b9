#include "taskbar/linux/dock_taskbar_host.h"

#include <utility>

#include "glib/event_loop_affinity.h"
#include "taskbar/linux/dock_host_instance.h"
#include "taskbar/linux/quicklist_items.h"
#include "taskbar/linux/quicklist_taskbar.h"
#include "taskbar/linux/voice_icons.h"

namespace talvane::taskbar::linux_os {

DockTaskbarHost::DockTaskbarHost() : m_self(std::make_shared<DockTaskbarHost*>(this)) {}

DockTaskbarHost::~DockTaskbarHost() {
    *m_self = nullptr;
    if (m_dock_watch != 0) {
        g_bus_unwatch_name(m_dock_watch);
    }
    m_toolbar.reset();
}

Result<std::unique_ptr<Taskbar>> DockTaskbarHost::open_taskbar(bridge::ShellWindow&) {
    glib::assert_on_event_loop();
    glib::ErrorSlot error;
    auto connection = glib::GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr,
                                                                                       error.out()));
    if (!connection) {
        return make_error(error.text());
    }
    Result<IconPngs> icons = quicklist_icon_pngs();
    if (!icons) {
        return make_error(icons.error());
    }
    std::weak_ptr<DockTaskbarHost*> self = m_self;
    auto taskbar = std::make_unique<QuicklistTaskbar>(connection.get(), std::move(*icons), [self](std::uint32_t id) {
        if (auto host = self.lock(); host && *host != nullptr) {
            (void)(*host)->deliver(VoiceButtonClicked{id});
        }
    });
    m_connection = std::move(connection);
    return std::unique_ptr<Taskbar>(std::move(taskbar));
}

bool DockTaskbarHost::install_voice_toolbar(bridge::ShellWindow& window, std::unique_ptr<VoiceToolbar> toolbar) {
    glib::assert_on_event_loop();
    if (!m_connection || m_toolbar) {
        return false;
    }
    m_window_label = window.label();
    m_toolbar = std::move(toolbar);
    // Reports a dock already running too, right after the buttons' first add: a second add then
    // does no harm.
    m_dock_watch = g_bus_watch_name_on_connection(m_connection.get(), kDockBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  &DockTaskbarHost::on_dock_appeared, nullptr, this, nullptr);
    return true;
}

void DockTaskbarHost::post_voice_toolbar_update(const CallingWindow& window) {
    glib::assert_on_event_loop();
    try {
        if (!m_toolbar || window.label() != m_window_label) {
            return;
        }
        auto* pending = new std::weak_ptr<DockTaskbarHost*>(m_self);
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                const auto* self = static_cast<const std::weak_ptr<DockTaskbarHost*>*>(data);
                if (auto host = self->lock(); host && *host != nullptr) {
                    (void)(*host)->deliver(UpdateVoiceControls{});
                }
                return G_SOURCE_REMOVE;
            },
            pending, [](gpointer data) { delete static_cast<std::weak_ptr<DockTaskbarHost*>*>(data); });
    } catch (...) {
        // Dropped without output, as every failure to post is.
    }
}

MessageDisposition DockTaskbarHost::deliver(const ToolbarMessage& message) {
    return handle_voice_toolbar_message(m_toolbar, message);
}

void DockTaskbarHost::on_dock_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) noexcept {
    (void)static_cast<DockTaskbarHost*>(self)->deliver(DockEntryCreated{});
}

// Lives for the process and is never destroyed: the program may exit from a thread other than
// the event loop's (an update's install task), and the menu and bus watch belong to that loop.
TaskbarHost& dock_taskbar_host() {
    static auto& host = *new DockTaskbarHost();
    return host;
}

}  // namespace talvane::taskbar::linux_os
