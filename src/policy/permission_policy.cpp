/*
 * Decides a permission request from the top-level page's URL alone. Text that is missing or does
 * not parse is refused, as is a page that is_official_site_url rejects. An official page gets its
 * kind's entry in PERMISSION_ANSWERS.
 */
#include "policy/permission_policy.h"

#include "bridge/url_trust.h"

namespace talvane::policy {
namespace {

PermissionAnswer answer_on_official_page(PermissionKind kind) {
    // First match in table order wins; a kind with no entry falls through to deny.
    for (const auto& [listed, answer] : PERMISSION_ANSWERS) {
        if (listed == kind) return answer;
    }
    return PermissionAnswer::deny;
}

PermissionAnswer answer_for_page(PermissionKind kind, const url::Url& page) {
    return is_official_site_url(page) ? answer_on_official_page(kind) : PermissionAnswer::deny;
}

}  // namespace

PermissionAnswer answer_permission_request(PermissionKind kind, const std::optional<std::string>& top_level_url) {
    if (!top_level_url) return PermissionAnswer::deny;
    const std::optional<url::Url> page = url::Url::parse(*top_level_url);
    if (!page) return PermissionAnswer::deny;
    return answer_for_page(kind, *page);
}

PermissionAnswer autoplay_for_navigation(const url::Url& target) {
    return answer_for_page(PermissionKind::autoplay, target);
}

}  // namespace talvane::policy
