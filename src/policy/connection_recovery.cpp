#include "policy/connection_recovery.h"

#include <initializer_list>
#include <utility>

namespace talvane::policy {
namespace {

inline constexpr std::string_view kLauncherUrlUnreadable = "the launcher URL does not parse";

void report(PolicyHost& host, std::string_view prefix, const std::string& error) {
    std::string line(prefix);
    line += error;
    host.write_error_line(line);
}

}  // namespace

bool counts_as_cancelled(LoadFailure failure) {
    switch (failure) {
        case LoadFailure::cancelled:
        case LoadFailure::interrupted_by_policy_change:
        case LoadFailure::refused_by_guard:
            return true;
        case LoadFailure::failed:
            return false;
    }
    __builtin_unreachable();
}

std::string recovery_url(const url::Url& launcher_url) {
    url::Url offline = launcher_url;
    offline.set_search(kOfflineQuery);
    return offline.href();
}

ConnectionRecovery::ConnectionRecovery(url::Url launcher_url, std::shared_ptr<PolicyHost> host)
    : m_launcher_url(std::move(launcher_url)), m_host(std::move(host)) {}

void ConnectionRecovery::handle_navigation_completed(std::optional<LoadFailure> failure) {
    if (!failure) {
        m_recovery_shown.store(false);
        return;
    }
    if (counts_as_cancelled(*failure)) {
        return;
    }
    if (m_recovery_shown.exchange(true)) {
        return;  // a recovery is on its way, or no navigation has succeeded since
    }
    if (Status requested = m_host->navigate_main(recovery_url(m_launcher_url)); !requested) {
        report(*m_host, kRecoveryFailurePrefix, requested.error());
    }
}

void apply_input_privacy_steps(InputPrivacySettings& settings, const std::string& launcher_url,
                               std::shared_ptr<PolicyHost> host) {
    for (Status (InputPrivacySettings::*step)() : {&InputPrivacySettings::disable_default_context_menus,
                                                   &InputPrivacySettings::disable_built_in_error_page,
                                                   &InputPrivacySettings::disable_general_autofill,
                                                   &InputPrivacySettings::disable_password_autosave}) {
        if (Status done = (settings.*step)(); !done) {
            report(*host, kInputPrivacyFailurePrefix, done.error());
            return;
        }
    }
    std::optional<url::Url> launcher = url::Url::parse(launcher_url);
    if (!launcher) {
        report(*host, kInputPrivacyFailurePrefix, std::string(kLauncherUrlUnreadable));
        return;
    }
    // The handler owns the recovery state from here on, for as long as the web view keeps it.
    auto recovery = std::make_shared<ConnectionRecovery>(std::move(*launcher), host);
    Status hooked = settings.on_navigation_completed(
        [recovery](std::optional<LoadFailure> failure) { recovery->handle_navigation_completed(failure); });
    if (!hooked) {
        report(*host, kInputPrivacyFailurePrefix, hooked.error());
    }
}

}  // namespace talvane::policy
