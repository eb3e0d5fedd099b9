#pragma once
// What the program's web-process extension and the shell tell each other. Free of toolkit
// headers: the extension is built against WebKit's web-process headers, the shell against its
// UI-process headers, and the two sets cannot be included together.

namespace talvane::shell {

// Sent by the extension to the web context as soon as it runs in a web process, before that
// process loads any page: embedded frames of other sites are guarded there.
inline constexpr const char* kFrameGuardReadyMessage = "talvane.frame-guard-ready";

}  // namespace talvane::shell
