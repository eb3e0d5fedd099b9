#pragma once
// Keeps `main` on the official sites and the launcher page: the decisions for a navigation of the
// top-level document and for a page's request to open a new window. Web and mail links that lead
// elsewhere go to the system's default handler instead.
//
// A link goes to the default handler only when the user started the request: it carries the
// engine's user gesture and spends a press of the user's that no other handover or download has
// used (user_activation.h). Otherwise it is refused, and the first refusal of a burst writes one
// line on standard error; the navigation is cancelled all the same.
//
// Both are asked on the event-loop thread, one call at a time, and never fail towards the shell.
// The shell puts only top-level navigations of `main` to the guard; navigations inside child
// frames never reach it. (WebKit's navigation decision does not say which frame navigates, so the
// shell's adapter also asks the guard where the main frame's response arrives and where its load
// fails; whichever asks, the answer is the same for the same URL.)

#include <string_view>

#include "bridge/default_handler.h"
#include "policy/policy_host.h"
#include "policy/user_activation.h"
#include "url/url.h"

namespace talvane::policy {

inline constexpr std::string_view kCannotOpenSystemBrowser = "Could not open the system browser";
inline constexpr std::string_view kLinksWithoutClick = "Refused to open links without a click of the user";

// What handing a link to the default handler takes: the handler, and the window's activation that
// each handover spends.
struct LinkHandover {
    bridge::DefaultHandler& handler;
    UserActivation& activation;
};

// What a navigation target is, tested in this order.
enum class TargetClass { official_site, local_app, external_link, other };

TargetClass classify_target(const url::Url& target);

enum class NavigationDecision { allow, cancel };

// An official-site or local app URL is allowed and ends all capture sessions; an external link is
// cancelled and handed to the default handler (when the user started it); anything else is
// cancelled silently.
[[nodiscard]] NavigationDecision guard_navigation(const url::Url& target, UserGesture gesture, PolicyHost& host,
                                                  LinkHandover handover);

// A new-window request is always refused; an official-site URL is loaded in `main` instead and an
// external link is handed to the default handler (when the user started it). The request's
// window features are not read.
void handle_new_window(const url::Url& target, UserGesture gesture, PolicyHost& host, LinkHandover handover);

}  // namespace talvane::policy
