#pragma once
// Every difference between GTK and WebKitGTK versions that the shell meets is handled here and
// nowhere else. Internal to the shell; event-loop thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/shell_types.h"
#include "glib/glib_handles.h"

namespace talvane::shell::detail {

// A web context whose website data (cookies, storage, caches) persists under the given folders,
// with the web-process sandbox on. Cookies are kept in an SQLite file in the data folder and
// third-party cookies are refused, as a browser does by default. Call before any web view
// exists: the sandbox can only be switched on before the first web process starts.
glib::GObjectPtr<WebKitWebContext> new_persistent_web_context(const std::string& data_directory,
                                                        const std::string& cache_directory);

// WebKit's reason for the end of a web view's web process, in words for a line on standard error.
std::string web_process_termination_reason(WebKitWebProcessTerminationReason reason);

// Turns off the engine features that throttle what `activity` asks a hidden page to keep doing.
// Fails when this WebKit lacks one of them, so a setting never silently does nothing.
Status apply_hidden_page_activity(WebKitSettings* settings, const bridge::HiddenPageActivity& activity);

// Evaluates a script in the page's main frame without waiting for its result; errors of the
// script are dropped.
void evaluate_script(WebKitWebView* view, const std::string& script);

// Raises and focuses the window with a timestamp the window manager accepts.
void present_window(GtkWindow* window);

}  // namespace talvane::shell::detail
