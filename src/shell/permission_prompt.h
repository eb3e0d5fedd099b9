#pragma once
// The shell's own prompt for a permission request that the policy leaves to the web view
// ("default"): WebKitGTK has no prompt of its own. A small dialog, transient for the window,
// names the site and the permission and decides the held request with Allow or Deny. Internal to
// the shell; event-loop thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace talvane::shell::detail {

// The window title of every prompt.
inline constexpr const char* kPermissionPromptTitle = "Permission request";

// What the prompt calls the permission a request asks for ("your camera"); empty for a request
// the prompt does not know, which is then denied without asking.
std::string permission_prompt_subject(WebKitPermissionRequest* request);

// Shows the prompt and returns at once; the request is held until the user answers. A prompt
// closed without an answer, or destroyed with its window, denies the request.
void ask_for_permission(GtkWindow* parent, WebKitPermissionRequest* request, const std::string& site);

}  // namespace talvane::shell::detail
