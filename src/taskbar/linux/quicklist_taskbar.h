#pragma once
// The dock entry's quicklist as a Taskbar: three libdbusmenu items, exported on the session bus,
// named to docks by the LauncherEntry Update signal, which goes out again on the schedule of
// announce_schedule.h until a dock reads the menu. GLib main thread only, but for the bus filter
// that hears the reads, which runs on GDBus's own thread and only posts to the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "glib/glib_handles.h"
#include "taskbar/linux/announce_schedule.h"
#include "taskbar/linux/quicklist_items.h"
#include "taskbar/linux/voice_icons.h"
#include "taskbar/taskbar.h"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace talvane::taskbar::linux_os {

class QuicklistTaskbar final : public Taskbar {
public:
    using ClickHandler = std::function<void(std::uint32_t button_id)>;

    // `connection` carries the Update signal; `on_click` hears the id of every clicked item.
    QuicklistTaskbar(GDBusConnection* connection, IconPngs icons, ClickHandler on_click);
    ~QuicklistTaskbar() override;
    QuicklistTaskbar(const QuicklistTaskbar&) = delete;
    QuicklistTaskbar& operator=(const QuicklistTaskbar&) = delete;

    Status add_buttons(const VoiceButtons& buttons) override;
    Status update_buttons(const VoiceButtons& buttons) override;

private:
    struct Slot {
        QuicklistTaskbar* owner;
        std::uint32_t id;
        glib::GObjectPtr<DbusmenuMenuitem> item;
        unsigned long handler = 0;
    };
    static void on_item_activated(DbusmenuMenuitem* item, unsigned timestamp, void* slot) noexcept;
    static GDBusMessage* on_incoming_message(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                             gpointer self) noexcept;
    void apply(const VoiceButtons& buttons);
    Status announce();
    // Announces and starts the retries over (the schedule decides whether any are due).
    Status announce_and_schedule();
    void arm_retry_timer();
    void on_retry_due();
    void on_layout_read();

    glib::GObjectPtr<GDBusConnection> m_connection;
    IconPngs m_icons;
    ClickHandler m_on_click;
    glib::GObjectPtr<DbusmenuMenuitem> m_root;
    std::vector<std::unique_ptr<Slot>> m_slots;
    glib::GObjectPtr<DbusmenuServer> m_server;

    AnnounceSchedule m_schedule;
    guint m_retry_timer = 0;
    guint m_read_filter = 0;
    // Outlives the taskbar in the filter and in queued callbacks, so that one that runs after it
    // is gone does nothing.
    std::shared_ptr<QuicklistTaskbar*> m_self;
};

}  // namespace talvane::taskbar::linux_os
