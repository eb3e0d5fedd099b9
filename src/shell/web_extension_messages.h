#pragma once
// What the program's web-process extension and the shell tell each other. Free of toolkit
// headers: the extension is built against WebKit's web-process headers, the shell against its
// UI-process headers, and the two sets cannot be included together.

namespace talvane::shell {

// Sent by the extension to the web context as soon as it runs in a web process, before that
// process loads any page: embedded frames of other sites are guarded there.
inline constexpr const char* kFrameGuardReadyMessage = "talvane.frame-guard-ready";

// Sent by the extension to the web view, from a document of an official site, just before that
// document asks the engine for a permission: its parameters are the kind's name and the
// announcement's id ("(st)").
inline constexpr const char* kPermissionAskedMessage = "talvane.permission-asked";
inline constexpr const char* kPermissionAskedFormat = "(st)";
// Sent once the engine has answered the request announced under the id (parameter "t").
inline constexpr const char* kPermissionSettledMessage = "talvane.permission-settled";
inline constexpr const char* kPermissionSettledFormat = "t";

}  // namespace talvane::shell
