#pragma once
// Loads the program's web-process extension (the frame guard of src/policy/web_process) into every
// web process of a web context, and tells whether one has reported running. The folder is found
// beside the executable first, then at the configured install location; there is no switch for
// it. Internal to the shell; event-loop thread.

#include <webkit2/webkit2.h>

namespace talvane::shell::detail {

// Call before the context starts its first web process. When neither folder holds the extension,
// or its file is no whole shared object, writes the line that embedded frames cannot be guarded;
// the context then runs without it.
void load_web_extensions(WebKitWebContext* context);

// Watches the view's first committed page. A web process reports the frame guard before it loads
// any page, so a page committed without a report means that the module, found when the context
// was made, did not load (a damaged or foreign file); the same line then says so, once a context.
// The program stays as without the extension.
void watch_frame_guard_start(WebKitWebView* view);

// Whether a web process of the context has reported the frame guard running. A process reports
// before it loads any page, on the same connection as the page's later requests, so a request
// that arrives before the report comes from a process without it.
[[nodiscard]] bool frame_guard_running(WebKitWebContext* context);

}  // namespace talvane::shell::detail
