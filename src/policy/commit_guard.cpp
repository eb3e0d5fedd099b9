#include "policy/commit_guard.h"

#include "bridge/url_trust.h"

namespace talvane::policy {
namespace {

bool is_trusted_page(const std::optional<url::Url>& url) {
    return url && (is_official_site_url(*url) || is_local_app_url(*url));
}

}  // namespace

CommitDecision guard_commit(const std::optional<url::Url>& committed, const std::optional<url::Url>& back,
                            PolicyHost& host) {
    if (is_trusted_page(committed)) {
        return CommitDecision::keep;
    }
    host.stop_all_capture_sessions();
    return is_trusted_page(back) ? CommitDecision::go_back : CommitDecision::open_launcher;
}

}  // namespace talvane::policy
