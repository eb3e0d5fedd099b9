#pragma once
// The voice state the official page pushes with set_voice_controls, kept in one process-wide
// byte for the taskbar voice toolbar, which is its only reader.

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "bridge/command_bodies.h"
#include "bridge/json_args.h"
#include "bridge/page_command.h"
#include "taskbar/taskbar.h"

namespace talvane::taskbar {

inline constexpr std::uint8_t VOICE_CONNECTED = 1;
inline constexpr std::uint8_t VOICE_MUTED = 2;
inline constexpr std::uint8_t VOICE_DEAFENED = 4;

// 0 at start, never reset: it outlives navigation, reloads and hiding, so the buttons keep the
// last state the page sent. A plain byte without lock: set_voice_controls (its only writer) and
// the toolbar both run on the event-loop thread, and no other thread touches it.
extern std::uint8_t VOICE_STATE;

inline constexpr std::string_view kVoiceControlsRefused = "Voice controls are only available in Talvane.";
// The shell's own wording for a task it could not hand to its event loop.
inline constexpr std::string_view kHandOverFailed = "runtime error: failed to send message to the webview";

// The shell's run-on-event-loop operation.
class EventLoop {
public:
    virtual ~EventLoop() = default;
    // Runs `task` on the event-loop thread: at once when called there, otherwise queued. Fails
    // when the loop is gone. Any thread.
    virtual Status run_on_event_loop(std::function<void()> task) = 0;
};

// The three flags as one byte: connected + 2 × muted + 4 × deafened.
std::uint8_t pack_voice_state(const VoiceControls& controls);

// The body of the page command set_voice_controls. Event-loop thread. Stores the new state and
// hands refresh_voice_toolbar to the event loop, which posts an update to the window's toolbar;
// the buttons change once the window takes that message, after this has answered.
PageAnswer set_voice_controls(EventLoop& loop, TaskbarHost& host, WindowRef window, VoiceControls controls);

}  // namespace talvane::taskbar
