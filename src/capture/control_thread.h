#pragma once
// The control thread of a session or thumbnail ("talvane-screen"): starts the capture layer's
// capture, watches the session every HEARTBEAT_POLL_INTERVAL and stops the capture once the
// session is stopped, the capture has ended or the page's heartbeats have stayed away for
// HEARTBEAT_TIMEOUT; then it tells the page that sharing stopped. It never removes its session
// from the table.

#include <chrono>

#include "capture/capture_context.h"
#include "capture/capture_platform.h"
#include "capture/capture_session.h"

namespace talvane::capture {

inline constexpr std::chrono::seconds HEARTBEAT_TIMEOUT{8};
inline constexpr std::chrono::milliseconds HEARTBEAT_POLL_INTERVAL{50};

// Starts the control thread for `target` with the flags' session. An error, "Could not start
// screen capture.", when the thread cannot be created; the flags are then let go.
Status spawn_capture_thread(const CaptureContext& context, const CaptureTarget& target, FrameHandlerFlags flags);

// The body of the control thread. The layer, encoder and clock outlive it.
void run_capture_session(CaptureLayer& layer, JpegEncoder& encoder, CaptureClock& clock, const CaptureTarget& target,
                         FrameHandlerFlags flags);

}  // namespace talvane::capture
