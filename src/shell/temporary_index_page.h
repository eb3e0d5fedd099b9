#pragma once
// TEMPORARY: serves a small built-in stand-in for the launcher page at
// talvane://localhost/index.html until the shell's real local origin (which serves the launcher
// files of the application context) replaces it. Delete this file and its one call then.
// Event-loop thread only.

#include <webkit2/webkit2.h>

namespace talvane::shell::detail {

void install_temporary_index_page(WebKitWebContext* context);

}  // namespace talvane::shell::detail
