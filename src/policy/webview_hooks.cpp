#include "policy/webview_hooks.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "bridge/window_tray.h"
#include "policy/commit_guard.h"
#include "policy/navigation_policy.h"
#include "policy/page_scripts.h"
#include "url/url.h"

namespace talvane::app {
namespace {

UserGesture gesture_of(bool user_gesture) { return user_gesture ? UserGesture::carried : UserGesture::absent; }

LinkHandover handover_of(const MainWebViewPolicy& policy) { return {*policy.default_handler, *policy.activation}; }

inline constexpr std::string_view kNoMainWindow = "the window main does not exist";
inline constexpr std::string_view kNoDefaultHandler = "no default handler is available";

class AppPolicyHost final : public PolicyHost {
public:
    explicit AppPolicyHost(std::shared_ptr<AppShell> app) : m_app(std::move(app)) {}

    void stop_all_capture_sessions() override { m_app->stop_all_capture_sessions(); }

    Status navigate_main(const std::string& url) override {
        std::shared_ptr<ShellWindow> main = m_app->get_webview_window(kMainWindowLabel);
        if (!main) {
            return make_error(std::string(kNoMainWindow));
        }
        // A top-level navigation of `main` like any other: it passes the guard.
        return main->navigate(url);
    }

    void write_error_line(std::string_view line) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(stderr);
    }

private:
    std::shared_ptr<AppShell> m_app;
};

// Stands in where the shell has no default handler: every link fails to open, which the
// policies report on standard error.
class MissingDefaultHandler final : public DefaultHandler {
public:
    Status open_uri(std::string) override { return make_error(std::string(kNoDefaultHandler)); }
};

}  // namespace

MainWebViewPolicy main_webview_policy(std::shared_ptr<AppShell> app) {
    std::shared_ptr<DefaultHandler> handler = app->default_handler();
    if (!handler) {
        handler = std::make_shared<MissingDefaultHandler>();
    }
    return {std::make_shared<AppPolicyHost>(std::move(app)), std::move(handler), std::make_shared<UserActivation>()};
}

bool allow_autoplay(const std::string& url) {
    const std::optional<url::Url> target = url::Url::parse(url);
    return target && autoplay_for_navigation(*target) == PermissionAnswer::allow;
}

shell::NavigationVerdict guard_navigation(const MainWebViewPolicy& policy, const std::string& url, bool user_gesture) {
    const std::optional<url::Url> target = url::Url::parse(url);
    if (!target) {
        return shell::NavigationVerdict::block;
    }
    switch (guard_navigation(*target, gesture_of(user_gesture), *policy.host, handover_of(policy))) {
        case NavigationDecision::allow: return shell::NavigationVerdict::allow;
        case NavigationDecision::cancel: return shell::NavigationVerdict::block;
    }
    __builtin_unreachable();
}

shell::CommitVerdict guard_commit(const MainWebViewPolicy& policy, const std::string& url,
                                  const std::optional<std::string>& back_url) {
    const std::optional<url::Url> back = back_url ? url::Url::parse(*back_url) : std::nullopt;
    switch (guard_commit(url::Url::parse(url), back, *policy.host)) {
        case CommitDecision::keep: return shell::CommitVerdict::keep;
        case CommitDecision::go_back: return shell::CommitVerdict::go_back;
        case CommitDecision::open_launcher: return shell::CommitVerdict::open_first_page;
    }
    __builtin_unreachable();
}

shell::NewWindowVerdict handle_new_window(const MainWebViewPolicy& policy, const std::string& url, bool user_gesture) {
    if (const std::optional<url::Url> target = url::Url::parse(url)) {
        handle_new_window(*target, gesture_of(user_gesture), *policy.host, handover_of(policy));
    }
    return shell::NewWindowVerdict::deny;
}

void note_user_input(const MainWebViewPolicy& policy) { policy.activation->note_user_input(); }

bool may_download(const MainWebViewPolicy& policy, bool user_gesture) {
    return policy.activation->use(gesture_of(user_gesture));
}

PermissionKind permission_kind_of(shell::PermissionKind kind) {
    switch (kind) {
        case shell::PermissionKind::microphone: return PermissionKind::microphone;
        case shell::PermissionKind::camera: return PermissionKind::camera;
        case shell::PermissionKind::microphone_and_camera: return PermissionKind::microphone_and_camera;
        case shell::PermissionKind::display_capture: return PermissionKind::display_capture;
        case shell::PermissionKind::notifications: return PermissionKind::notifications;
        case shell::PermissionKind::geolocation: return PermissionKind::geolocation;
        case shell::PermissionKind::clipboard_read: return PermissionKind::clipboard_read;
        case shell::PermissionKind::pointer_lock: return PermissionKind::pointer_lock;
        case shell::PermissionKind::device_info: return PermissionKind::device_info;
        case shell::PermissionKind::media_key_system: return PermissionKind::media_key_system;
        case shell::PermissionKind::other: return PermissionKind::other;
    }
    return PermissionKind::other;
}

shell::PermissionVerdict answer_permission_request(const shell::PermissionRequest& request, AskedRequests& asked) {
    const PermissionKind kind = permission_kind_of(request.kind);
    const std::optional<AskedKind> announced = asked_kind_of(kind);
    // Taken whatever the page: an announcement answers one request only.
    const bool was_announced = announced && asked.take(*announced);
    if (!request.embedded_frames_guarded || !was_announced) {
        // The request may come from an embedded frame of another site: nothing is granted or
        // asked under the page's name.
        return shell::PermissionVerdict::deny;
    }
    switch (answer_permission_request(kind, request.page_url)) {
        case PermissionAnswer::allow: return shell::PermissionVerdict::allow;
        case PermissionAnswer::deny: return shell::PermissionVerdict::deny;
        case PermissionAnswer::prompt: return shell::PermissionVerdict::engine_default;
    }
    __builtin_unreachable();
}

}  // namespace talvane::app

namespace talvane::app {

void note_permission_notice(const shell::PermissionNotice& notice, AskedRequests& asked) {
    switch (notice.phase) {
        case shell::PermissionNotice::Phase::asked:
            if (const std::optional<AskedKind> kind = asked_kind_named(notice.kind)) {
                asked.asked(*kind, notice.id);
            }
            return;
        case shell::PermissionNotice::Phase::settled: asked.settled(notice.id); return;
    }
}

}  // namespace talvane::app
