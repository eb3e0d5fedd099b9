#pragma once
// The navigation, new-window and permission hooks of `main`. Placeholders: the navigation and
// permission policies are written by later changes; until then every hook leaves the decision to
// WebKit's default behaviour (navigations go ahead, pages open no new windows, permission
// requests are refused).

#include <string>

#include "main/app_shell.h"
#include "shell/shell_types.h"

namespace talvane::app {

// Event-loop thread, for every navigation of the window.
shell::NavigationVerdict guard_navigation(const std::string& url);

// Event-loop thread, for every request of the page to open a new window. Gets its own handle of
// the application.
shell::NewWindowVerdict handle_new_window(AppShell& app, const std::string& url);

// Event-loop thread, for every permission request of the page.
shell::PermissionVerdict answer_permission_request(const shell::PermissionRequest& request);

}  // namespace talvane::app
