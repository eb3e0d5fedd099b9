#include "taskbar/voice_state.h"

#include <cassert>
#include <optional>
#include <string>
#include <utility>

#include "bridge/caller_check.h"

namespace talvane::taskbar {

std::uint8_t VOICE_STATE = 0;

namespace {

// The one-shot task handed to the event loop; it holds its own reference to the calling window
// until it has run.
std::function<void()> refresh_voice_toolbar(TaskbarHost& host, WindowRef window) {
    return [&host, window = std::move(window)]() mutable {
        host.post_voice_toolbar_update(*window);
        window.reset();
    };
}

}  // namespace

std::uint8_t pack_voice_state(const VoiceControls& controls) {
    return static_cast<std::uint8_t>((controls.connected ? VOICE_CONNECTED : 0) | (controls.muted ? VOICE_MUTED : 0) |
                                     (controls.deafened ? VOICE_DEAFENED : 0));
}

PageAnswer set_voice_controls(EventLoop& loop, TaskbarHost& host, WindowRef window, VoiceControls controls) {
    assert(window != nullptr);
    if (!is_main_window_on_official_site(*window)) {
        return ErrorAnswer{std::string(kVoiceControlsRefused)};
    }
    VOICE_STATE = pack_voice_state(controls);
    if (Status handed = loop.run_on_event_loop(refresh_voice_toolbar(host, std::move(window))); !handed) {
        // The new state stays: the next update that does get through shows it.
        return ErrorAnswer{std::string(kHandOverFailed)};
    }
    return JsonAnswer{nullptr};
}

}  // namespace talvane::taskbar
