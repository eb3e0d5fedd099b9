#pragma once
// The Linux TaskbarHost: the main window's "taskbar entry" is its dock entry. The three voice
// buttons become the entry's quicklist (com.canonical.Unity.LauncherEntry Update with a
// libdbusmenu menu); a dock taking the com.canonical.Unity bus name stands for a new taskbar
// entry, and a click on a quicklist item for a click on the button with that id.
// Create, use and destroy on the GLib main (event-loop) thread.

#include <memory>
#include <string>

#include "glib/glib_handles.h"
#include "taskbar/taskbar.h"
#include "taskbar/voice_toolbar.h"

namespace talvane::taskbar::linux_os {

class DockTaskbarHost final : public TaskbarHost {
public:
    DockTaskbarHost();
    ~DockTaskbarHost() override;
    DockTaskbarHost(const DockTaskbarHost&) = delete;
    DockTaskbarHost& operator=(const DockTaskbarHost&) = delete;

    // Fails with GLib's text when the session bus cannot be reached, or when an icon cannot be made.
    Result<std::unique_ptr<Taskbar>> open_taskbar(bridge::ShellWindow& window) override;
    bool install_voice_toolbar(bridge::ShellWindow& window, std::unique_ptr<VoiceToolbar> toolbar) override;
    void post_voice_toolbar_update(const CallingWindow& window) override;

    // Hands one message of the main window to the toolbar's procedure.
    MessageDisposition deliver(const ToolbarMessage& message);

private:
    static void on_dock_appeared(GDBusConnection* connection, const gchar* name, const gchar* owner,
                                 gpointer self) noexcept;

    glib::GObjectPtr<GDBusConnection> m_connection;  // taken by open_taskbar
    std::string m_window_label;
    std::unique_ptr<VoiceToolbar> m_toolbar;
    guint m_dock_watch = 0;
    // Outlives the host in queued updates, so that one that runs after it is gone does nothing.
    std::shared_ptr<DockTaskbarHost*> m_self;
};

}  // namespace talvane::taskbar::linux_os
