#pragma once
// The bodies of the page's five capture commands, in the shapes of kPageCommands: each checks its
// caller with require_capture_window first, then what only it checks (a start's session id and
// quality), hands the work to the registry, the thumbnails or the session table, and turns the
// outcome into its answer.
//
// Threads: capture_heartbeat and stop_native_capture run on the event-loop thread and only take the
// session table's lock briefly. The other three run on task-runtime threads, several at a time,
// and block there for their work (a listing, a resolve and a capture start, up to 3 s for a
// thumbnail).

#include <optional>
#include <string>
#include <string_view>

#include "bridge/command_bodies.h"
#include "capture/capture_context.h"
#include "capture/capture_session.h"

namespace talvane::capture {

// Success when the call may go on: the window is `main` and shows a page of an official site.
// Otherwise "Screen capture is only available in Talvane.", also when its URL cannot be read.
[[nodiscard]] Status require_capture_window(const CallingWindow* window);

// Exactly 36 bytes, each a hyphen or an ASCII hexadecimal digit, hyphens anywhere.
bool is_valid_session_id(std::string_view session_id);

// The frame limits of a stream quality: "480p" 854 by 480, "720p" 1280 by 720; nothing otherwise.
std::optional<FrameLimits> stream_quality_limits(std::string_view quality);

PageAnswer list_capture_sources(const CaptureContext& context, const WindowRef& window);
PageAnswer capture_source_thumbnail(const CaptureContext& context, const WindowRef& window, const std::string& source_id);
PageAnswer start_native_capture(const CaptureContext& context, const WindowRef& window, const std::string& source_id,
                                std::string session_id, const std::string& quality, bool audio, ChannelRef on_frame);
PageAnswer capture_heartbeat(const CaptureContext& context, const WindowRef& window, const std::string& session_id,
                             bool frame);
PageAnswer stop_native_capture(const CaptureContext& context, const WindowRef& window, const std::string& session_id);

// Sets the five capture bodies of `bodies` to the bodies above, bound to `context`.
void install_capture_commands(CommandBodies& bodies, const CaptureContext& context);

}  // namespace talvane::capture
