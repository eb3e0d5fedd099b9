#pragma once
// Who answers a permission request of a frame inside `main`. WebKit tells the permission hook
// only which web view asked, never which frame, so the hook judges by the top-level page. That
// holds for the top-level document and for frames of an official site; any other embedded frame
// (another site, an opaque or sandboxed origin, an about:blank or srcdoc frame that inherited
// such an origin) would be granted or prompted under the official site's name. Such a frame is
// therefore refused in its own web process, before any script of its document runs: the entry
// points through which a page asks for the microphone, the camera, device labels, notifications
// or the clipboard are replaced by ones that refuse (frame_guard.js).
//
// Pure functions of the engine's own serialization of a frame's origin; callable from any
// thread, also inside the web process.

#include <string_view>

namespace talvane::policy {

enum class FrameKind { top_level, embedded };

enum class FrameRequests {
    // The frame's requests reach the shell's permission hook, which judges by the top-level page.
    asked_of_the_shell,
    // The frame's requests never reach the hook: frame_guard.js refuses them in the frame.
    withheld,
};

// `origin` is the frame's serialized origin as the engine gives it ("https://host", "null").
// Exactly the two official origins, https on the default port, count as official.
[[nodiscard]] bool is_official_site_origin(std::string_view origin);

// What becomes of the permission requests of a frame of that kind and origin.
[[nodiscard]] FrameRequests frame_requests(FrameKind kind, std::string_view origin);

}  // namespace talvane::policy
