#pragma once
// Web-view settings of `main` and connection recovery. Once setup has built `main`, the shell
// runs apply_input_privacy_steps with the window's web view: the default context menus and the
// built-in error page go off, and every completed navigation of the window is reported to a
// ConnectionRecovery. When a navigation fails for any reason other than being cancelled, recovery
// brings back the launcher page with `offline=1`, which shows its offline state and a retry
// button. Platform-free: the shell's adapter maps the engine's settings and load events onto the
// interfaces below.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "policy/policy_host.h"
#include "url/url.h"

namespace talvane::policy {

inline constexpr std::string_view kInputPrivacyFailurePrefix = "Could not configure input privacy: ";
inline constexpr std::string_view kRecoveryFailurePrefix = "Could not open connection recovery: ";
inline constexpr std::string_view kOfflineQuery = "offline=1";

// Why a load of the top-level document failed, as the shell's adapter reads the engine's error.
enum class LoadFailure {
    // The load was stopped: a newer navigation replaced it, or it was stopped on purpose.
    cancelled,
    // A policy decision ignored the load (the engine's "interrupted by policy change").
    interrupted_by_policy_change,
    // The engine could not show the URI, and the navigation guard had already dealt with it
    // (refused it, or handed it to the default handler).
    refused_by_guard,
    // Anything else: the network gone, the host unreachable, a certificate error, a time-out, a
    // URI the engine cannot show that the guard had allowed.
    failed,
};

// The first three leave the current page alone; only `failed` starts recovery.
[[nodiscard]] bool counts_as_cancelled(LoadFailure failure);

// The launcher URL with its query replaced by exactly offline=1.
[[nodiscard]] std::string recovery_url(const url::Url& launcher_url);

// The state of recovery for the life of the web view. At most one recovery is started for each
// run of failures between two successful navigations. Event-loop thread; the flag is atomic all
// the same, so that a late event from another thread cannot start a second recovery.
class ConnectionRecovery {
public:
    ConnectionRecovery(url::Url launcher_url, std::shared_ptr<PolicyHost> host);

    ConnectionRecovery(const ConnectionRecovery&) = delete;
    ConnectionRecovery& operator=(const ConnectionRecovery&) = delete;

    // One completed navigation of the top-level document: nothing for a success, or why it
    // failed. The adapter reports each navigation once (a load that failed and then finished is
    // one failure, not also a success).
    void handle_navigation_completed(std::optional<LoadFailure> failure);

    bool recovery_shown() const noexcept { return m_recovery_shown.load(); }

private:
    const url::Url m_launcher_url;
    const std::shared_ptr<PolicyHost> m_host;
    std::atomic<bool> m_recovery_shown{false};
};

// The engine's settings that keep the browser out of the page, one step each. Steps that the
// engine has no setting for (WebKitGTK keeps no autofill data and saves no passwords) succeed
// without doing anything.
class InputPrivacySettings {
public:
    virtual ~InputPrivacySettings() = default;
    [[nodiscard]] virtual Status disable_default_context_menus() = 0;
    [[nodiscard]] virtual Status disable_built_in_error_page() = 0;
    [[nodiscard]] virtual Status disable_general_autofill() = 0;
    [[nodiscard]] virtual Status disable_password_autosave() = 0;
    // Reports every completed top-level navigation to `handler` for as long as the web view
    // lives; the registration is never removed.
    [[nodiscard]] virtual Status on_navigation_completed(
        std::function<void(std::optional<LoadFailure>)> handler) = 0;
};

// The steps in order; the first failure writes "Could not configure input privacy: " and its
// text, and the later steps are skipped (after a failure, no recovery for the rest of the run).
// `launcher_url` is the URL `main` reported right after setup built it. Event-loop thread, once.
void apply_input_privacy_steps(InputPrivacySettings& settings, const std::string& launcher_url,
                               std::shared_ptr<PolicyHost> host);

}  // namespace talvane::policy
