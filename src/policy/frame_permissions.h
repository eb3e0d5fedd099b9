#pragma once
// Who answers a permission request of a frame inside `main`. WebKit tells the permission hook
// only which web view asked, never which frame, so the hook judges by the top-level page, and
// only requests that a document of an official site announced before asking the engine
// (permission_announcer.js, asked_requests.h): whatever else reaches the hook is refused. A frame
// that runs no script of the program's (a frame without scripts, whose built-ins another frame
// can borrow) can only make requests that nobody announced.
//
// As a second layer, any other embedded frame (another site, an opaque or sandboxed origin, an
// about:blank or srcdoc frame that inherited such an origin) is refused in its own web process,
// before any script of its document runs: the entry points through which a page asks for the
// microphone, the camera, device labels, notifications or the clipboard are replaced by ones that
// refuse (frame_guard.js).
//
// Pure functions of the engine's own serialization of a frame's origin; callable from any
// thread, also inside the web process.

#include <string_view>

namespace talvane::policy {

enum class FrameKind { top_level, embedded };

enum class FrameRequests {
    // A document of an official site: its ways to ask announce each request to the shell's
    // permission hook, which judges it by the top-level page.
    announced,
    // A top-level page of no official site: its requests reach the hook unannounced and are
    // refused there.
    unannounced,
    // The frame's requests never reach the hook: frame_guard.js refuses them in the frame.
    withheld,
};

// `origin` is the frame's serialized origin as the engine gives it ("https://host", "null").
// Exactly the two official origins, https on the default port, count as official.
[[nodiscard]] bool is_official_site_origin(std::string_view origin);

// What becomes of the permission requests of a frame of that kind and origin.
[[nodiscard]] FrameRequests frame_requests(FrameKind kind, std::string_view origin);

}  // namespace talvane::policy
