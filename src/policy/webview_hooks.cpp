/*
 * Translates the shell's URL text and booleans into the policy types, calls the navigation,
 * commit, new-window and permission policies, and maps their decisions back to the shell's
 * verdicts. main_webview_policy builds the state the hooks share: a host over the application, a
 * default handler, and one UserActivation that links and downloads both spend. Permission requests
 * also pass through AskedRequests, which note_permission_notice fills from the extension's asked
 * and settled notices.
 */
#include "policy/webview_hooks.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "bridge/window_tray.h"
#include "policy/commit_guard.h"
#include "policy/navigation_policy.h"
#include "policy/page_scripts.h"
#include "url/url.h"

namespace talvane::policy {
namespace {

UserGesture gesture_of(bool user_gesture) { return user_gesture ? UserGesture::carried : UserGesture::absent; }

// The handover borrows the handler and the activation by reference; both stay alive as long as the
// shared pointers held in `policy`.
LinkHandover handover_of(const MainWebViewPolicy& policy) { return {*policy.default_handler, *policy.activation}; }

inline constexpr std::string_view kNoMainWindow = "the window main does not exist";
inline constexpr std::string_view kNoDefaultHandler = "no default handler is available";

class AppPolicyHost final : public PolicyHost {
public:
    explicit AppPolicyHost(std::shared_ptr<bridge::AppShell> app) : m_app(std::move(app)) {}

    void stop_all_capture_sessions() override { m_app->stop_all_capture_sessions(); }

    Status navigate_main(const std::string& url) override {
        // Looked up on every call rather than held, so the host keeps no window alive; when no
        // window carries the label the call fails with kNoMainWindow.
        std::shared_ptr<bridge::ShellWindow> main = m_app->get_webview_window(kMainWindowLabel);
        if (!main) {
            return make_error(std::string(kNoMainWindow));
        }
        // A top-level navigation of `main` like any other: it passes the guard.
        return main->navigate(url);
    }

    void write_error_line(std::string_view line) override {
        // The precision bounds the output to the view's size, since a string_view need not end in
        // a null character; flushed so the line shows at once.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(stderr);
    }

private:
    std::shared_ptr<bridge::AppShell> m_app;
};

// Stands in where the shell has no default handler: every link fails to open, which the
// policies report on standard error.
class MissingDefaultHandler final : public bridge::DefaultHandler {
public:
    Status open_uri(std::string) override { return make_error(std::string(kNoDefaultHandler)); }
};

}  // namespace

MainWebViewPolicy main_webview_policy(std::shared_ptr<bridge::AppShell> app) {
    std::shared_ptr<bridge::DefaultHandler> handler = app->default_handler();
    // An application without a handler still gets one, so handover_of can dereference
    // default_handler without a check.
    if (!handler) {
        handler = std::make_shared<MissingDefaultHandler>();
    }
    return {std::make_shared<AppPolicyHost>(std::move(app)), std::move(handler), std::make_shared<UserActivation>()};
}

bool allow_autoplay(const std::string& url) {
    const std::optional<url::Url> target = url::Url::parse(url);
    // Only an exact allow counts; a prompt or deny answer, like an unparsable URL, means no
    // autoplay.
    return target && autoplay_for_navigation(*target) == PermissionAnswer::allow;
}

bridge::NavigationVerdict guard_navigation(const MainWebViewPolicy& policy, const std::string& url, bool user_gesture) {
    const std::optional<url::Url> target = url::Url::parse(url);
    if (!target) {
        return bridge::NavigationVerdict::block;
    }
    // Unparsable text was blocked above without consulting the policy; here cancel maps to block.
    switch (guard_navigation(*target, gesture_of(user_gesture), *policy.host, handover_of(policy))) {
        case NavigationDecision::allow: return bridge::NavigationVerdict::allow;
        case NavigationDecision::cancel: return bridge::NavigationVerdict::block;
    }
    __builtin_unreachable();
}

bridge::CommitVerdict guard_commit(const MainWebViewPolicy& policy, const std::string& url,
                                  const std::optional<std::string>& back_url) {
    // An absent back URL and an unparsable one both become nullopt, so guard_commit cannot tell
    // them apart; the current URL is passed even when it fails to parse, leaving that case to
    // guard_commit.
    const std::optional<url::Url> back = back_url ? url::Url::parse(*back_url) : std::nullopt;
    switch (guard_commit(url::Url::parse(url), back, *policy.host)) {
        case CommitDecision::keep: return bridge::CommitVerdict::keep;
        case CommitDecision::go_back: return bridge::CommitVerdict::go_back;
        case CommitDecision::open_launcher: return bridge::CommitVerdict::open_first_page;
    }
    __builtin_unreachable();
}

bridge::NewWindowVerdict handle_new_window(const MainWebViewPolicy& policy, const std::string& url, bool user_gesture) {
    if (const std::optional<url::Url> target = url::Url::parse(url)) {
        // Called only for what it does through the host and handover; whatever happens, the shell
        // is told to deny, so the page never gets a window.
        handle_new_window(*target, gesture_of(user_gesture), *policy.host, handover_of(policy));
    }
    return bridge::NewWindowVerdict::deny;
}

void note_user_input(const MainWebViewPolicy& policy) { policy.activation->note_user_input(); }

bool may_download(const MainWebViewPolicy& policy, bool user_gesture) {
    // A refused download leaves the press for a later request; an accepted one spends it, so a
    // second download from the same click is refused.
    return policy.activation->use(gesture_of(user_gesture));
}

PermissionKind permission_kind_of(bridge::PermissionKind kind) {
    switch (kind) {
        case bridge::PermissionKind::microphone: return PermissionKind::microphone;
        case bridge::PermissionKind::camera: return PermissionKind::camera;
        case bridge::PermissionKind::microphone_and_camera: return PermissionKind::microphone_and_camera;
        case bridge::PermissionKind::display_capture: return PermissionKind::display_capture;
        case bridge::PermissionKind::notifications: return PermissionKind::notifications;
        case bridge::PermissionKind::geolocation: return PermissionKind::geolocation;
        case bridge::PermissionKind::clipboard_read: return PermissionKind::clipboard_read;
        case bridge::PermissionKind::pointer_lock: return PermissionKind::pointer_lock;
        case bridge::PermissionKind::device_info: return PermissionKind::device_info;
        case bridge::PermissionKind::media_key_system: return PermissionKind::media_key_system;
        case bridge::PermissionKind::other: return PermissionKind::other;
    }
    // Reached only for a value outside the listed enumerators; it is treated as other and so
    // refused on every page.
    return PermissionKind::other;
}

bridge::PermissionVerdict answer_permission_request(const bridge::PermissionRequest& request, AskedRequests& asked) {
    const PermissionKind kind = permission_kind_of(request.kind);
    // A kind with no asked counterpart gives nullopt, so was_announced is false and the request is
    // refused below.
    const std::optional<AskedKind> announced = asked_kind_of(kind);
    // Taken whatever the page: an announcement answers one request only.
    const bool was_announced = announced && asked.take(*announced);
    // Example: a microphone request on an official page, with frames guarded but no prior
    // announcement, is denied here although the table says allow.
    if (!request.embedded_frames_guarded || !was_announced) {
        // The request may come from an embedded frame of another site: nothing is granted or
        // asked under the page's name.
        return bridge::PermissionVerdict::deny;
    }
    switch (answer_permission_request(kind, request.page_url)) {
        case PermissionAnswer::allow: return bridge::PermissionVerdict::allow;
        case PermissionAnswer::deny: return bridge::PermissionVerdict::deny;
        case PermissionAnswer::prompt: return bridge::PermissionVerdict::engine_default;
    }
    __builtin_unreachable();
}

}  // namespace talvane::policy

namespace talvane::policy {

void note_permission_notice(const bridge::PermissionNotice& notice, AskedRequests& asked) {
    switch (notice.phase) {
        case bridge::PermissionNotice::Phase::asked:
            // Notices naming a kind asked_kind_named does not know are dropped; settled notices
            // are matched by id alone.
            if (const std::optional<AskedKind> kind = asked_kind_named(notice.kind)) {
                asked.asked(*kind, notice.id);
            }
            return;
        case bridge::PermissionNotice::Phase::settled: asked.settled(notice.id); return;
    }
}

}  // namespace talvane::policy
