#pragma once
// The navigation, new-window and permission hooks of `main`, as the shell calls them: URL text in,
// the shell's verdict out. The decisions are the policies' (navigation_policy.h,
// permission_policy.h); this is the translation between the two.

#include <memory>
#include <optional>
#include <string>

#include "bridge/app_shell.h"
#include "bridge/default_handler.h"
#include "bridge/shell_types.h"
#include "policy/asked_requests.h"
#include "policy/permission_policy.h"
#include "policy/policy_host.h"
#include "policy/user_activation.h"

namespace talvane::policy {

// What the hooks of `main` share for the life of the window.
struct MainWebViewPolicy {
    std::shared_ptr<PolicyHost> host;
    std::shared_ptr<bridge::DefaultHandler> default_handler;
    // The presses of the user's in `main`, spent by its links and its downloads alike.
    std::shared_ptr<UserActivation> activation;
};

// The policy over the application: capture sessions stopped through it, `main` looked up and
// navigated through it, lines written to standard error. Links go to the application's default
// handler, or to one that reports itself missing where the application has none.
MainWebViewPolicy main_webview_policy(std::shared_ptr<bridge::AppShell> app);

// Event-loop thread, for every top-level navigation of `main`; `user_gesture` as the engine
// reported it for the navigation. A URL text that does not parse is blocked.
bridge::NavigationVerdict guard_navigation(const MainWebViewPolicy& policy, const std::string& url, bool user_gesture);

// Event-loop thread, before each top-level document loads: whether it may play media with sound
// on its own (official pages only). A URL text that does not parse may not.
bool allow_autoplay(const std::string& url);

// Event-loop thread, once the top-level document has committed at `url` (commit_guard.h). URL
// texts that do not parse are untrusted.
bridge::CommitVerdict guard_commit(const MainWebViewPolicy& policy, const std::string& url,
                                  const std::optional<std::string>& back_url);

// Event-loop thread, for every request of the page to open a new window: always refused.
bridge::NewWindowVerdict handle_new_window(const MainWebViewPolicy& policy, const std::string& url, bool user_gesture);

// Event-loop thread, for every press of a mouse button or a key of the user's in `main`.
void note_user_input(const MainWebViewPolicy& policy);

// Event-loop thread, when a page of `main` starts a download: it goes on only when the user
// started it, and spends the press that did (one download a click).
bool may_download(const MainWebViewPolicy& policy, bool user_gesture);

// The policy's name for a kind the shell reports.
PermissionKind permission_kind_of(bridge::PermissionKind kind);

// Event-loop thread, for every permission request of the page; `request.page_url` is the web
// view's current top-level URL (empty when it cannot be read, which is refused). Answered as the
// policy says only when a document of an official site announced it (asked_requests.h), which
// takes the announcement; every other request is refused, and so is everything while embedded
// frames of other sites are not guarded (frame_permissions.h).
bridge::PermissionVerdict answer_permission_request(const bridge::PermissionRequest& request, AskedRequests& asked);

// Event-loop thread, for every notice of the web-process extension about the page of `main`.
void note_permission_notice(const bridge::PermissionNotice& notice, AskedRequests& asked);

}  // namespace talvane::policy
