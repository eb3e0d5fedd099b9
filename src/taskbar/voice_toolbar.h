#pragma once
// The taskbar voice toolbar of the main window: three buttons that mirror VOICE_STATE, added to
// the window's taskbar entry until one add succeeds and updated after that, and clicks on them
// turned into the page event `mevoke:voice-action`. Event-loop thread only.

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/app_shell.h"
#include "taskbar/taskbar.h"

namespace talvane::taskbar {

// The toolbar's reference data. Owned by the adapter's hook on the main window from attaching
// until handle_voice_toolbar_message releases it on WindowDestroyed.
class VoiceToolbar {
public:
    // `app` is the toolbar's own reference to the application, used to find `main` on a click.
    VoiceToolbar(std::shared_ptr<bridge::AppShell> app, std::unique_ptr<Taskbar> taskbar);
    VoiceToolbar(const VoiceToolbar&) = delete;
    VoiceToolbar& operator=(const VoiceToolbar&) = delete;

    // Rebuilds the three buttons from VOICE_STATE as it is now: adds them while no add has
    // succeeded for the current taskbar entry, updates them afterwards. Callers drop the error;
    // a failed add is tried again at the next update.
    Status update_voice_buttons();

    // True once an add has succeeded for the current taskbar entry.
    bool buttons_added() const noexcept { return m_buttons_added; }

private:
    friend MessageDisposition handle_voice_toolbar_message(std::unique_ptr<VoiceToolbar>& toolbar,
                                                          const ToolbarMessage& message) noexcept;

    MessageDisposition handle(const ToolbarMessage& message);
    void on_click(std::string_view action);

    std::shared_ptr<bridge::AppShell> m_app;
    std::unique_ptr<Taskbar> m_taskbar;
    bool m_buttons_added = false;
};

// The toolbar's message procedure, called by the adapter's hook for every message of the main
// window with the toolbar the hook holds. WindowDestroyed releases the toolbar (the slot is
// empty afterwards); the taskbar messages rebuild the buttons; a click on one of the three
// buttons while connected goes to the page and is handled; everything else is left to the
// window. Nothing unwinds out of it.
MessageDisposition handle_voice_toolbar_message(std::unique_ptr<VoiceToolbar>& toolbar,
                                               const ToolbarMessage& message) noexcept;

// True when a window's URL was read and is a page of an official site.
bool is_official_url_result(const Result<std::string>& url);

// The script that hands a button's action word to the page.
std::string voice_action_script(std::string_view action);

}  // namespace talvane::taskbar
