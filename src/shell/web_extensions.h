#pragma once
// Loads the program's web-process extension (the frame guard of src/policy/web_process) into every
// web process of a web context, and tells whether one has reported running. The folder is found
// beside the executable first, then at the configured install location; there is no switch for
// it. Internal to the shell; event-loop thread.

#include <webkit2/webkit2.h>

#include "base/result.h"

namespace talvane::shell::detail {

// Call before the context starts its first web process. Fails when neither folder holds the
// extension; the context then runs without it.
[[nodiscard]] Status load_web_extensions(WebKitWebContext* context);

// Whether a web process of the context has reported the frame guard running. A process reports
// before it loads any page, on the same connection as the page's later requests, so a request
// that arrives before the report comes from a process without it.
[[nodiscard]] bool frame_guard_running(WebKitWebContext* context);

}  // namespace talvane::shell::detail
