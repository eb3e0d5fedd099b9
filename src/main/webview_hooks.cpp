#include "main/webview_hooks.h"

namespace talvane::app {

shell::NavigationVerdict guard_navigation(const std::string&) { return shell::NavigationVerdict::allow; }

shell::NewWindowVerdict handle_new_window(AppShell&, const std::string&) {
    return shell::NewWindowVerdict::engine_default;
}

shell::PermissionVerdict answer_permission_request(const shell::PermissionRequest&) {
    return shell::PermissionVerdict::engine_default;
}

}  // namespace talvane::app
