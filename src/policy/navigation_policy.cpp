#include "policy/navigation_policy.h"

#include "bridge/url_trust.h"
#include "policy/mail_link.h"

namespace talvane::policy {
namespace {

// A failure of the handler is reported by the one fixed line; its own text is not written.
void hand_to_default_handler(const url::Url& target, UserGesture gesture, PolicyHost& host, LinkHandover handover) {
    if (!handover.activation.use(gesture)) {
        if (handover.activation.first_refusal_of_burst()) {
            host.write_error_line(kLinksWithoutClick);
        }
        return;
    }
    if (Status opened = handover.handler.open_uri(handed_over_link(target)); !opened) {
        host.write_error_line(kCannotOpenSystemBrowser);
    }
}

}  // namespace

TargetClass classify_target(const url::Url& target) {
    if (is_official_site_url(target)) return TargetClass::official_site;
    if (is_local_app_url(target)) return TargetClass::local_app;
    if (is_external_link_url(target)) return TargetClass::external_link;
    return TargetClass::other;
}

NavigationDecision guard_navigation(const url::Url& target, UserGesture gesture, PolicyHost& host,
                                    LinkHandover handover) {
    switch (classify_target(target)) {
        case TargetClass::official_site:
        case TargetClass::local_app:
            host.stop_all_capture_sessions();
            return NavigationDecision::allow;
        case TargetClass::external_link:
            hand_to_default_handler(target, gesture, host, handover);
            return NavigationDecision::cancel;
        case TargetClass::other:
            return NavigationDecision::cancel;
    }
    __builtin_unreachable();
}

void handle_new_window(const url::Url& target, UserGesture gesture, PolicyHost& host, LinkHandover handover) {
    switch (classify_target(target)) {
        case TargetClass::official_site:
            // The load passes the guard, which stops the capture sessions. A missing `main` or a
            // refused request leaves things as they are, without a message.
            (void)host.navigate_main(target.href());
            return;
        case TargetClass::external_link:
            hand_to_default_handler(target, gesture, host, handover);
            return;
        case TargetClass::local_app:
        case TargetClass::other:
            return;
    }
    __builtin_unreachable();
}

}  // namespace talvane::policy
