#pragma once
// The page command open_external_link: the official page of `main` hands a web or mail link to
// the user's browser or mail program. Runs at once on the event-loop thread and waits for the
// default handler.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/command_bodies.h"
#include "bridge/default_handler.h"

namespace talvane::policy {

// The longest link the command takes, counted in bytes of the text as the page sent it.
inline constexpr std::size_t MAX_EXTERNAL_LINK_BYTES = 2048;

inline constexpr std::string_view kCannotIdentifyApp = "Could not identify the app";
inline constexpr std::string_view kOpenFromOfficialWindow = "Open links from the official Talvane window.";
inline constexpr std::string_view kInvalidLink = "Invalid link";
inline constexpr std::string_view kLinkCannotBeOpened = "This link cannot be opened.";
inline constexpr std::string_view kCannotOpenDefaultBrowser = "Could not open the default browser.";

// The page's sentence for a failure of the default handler; the failure's own text is not passed on.
std::string browser_open_error(const Status& failure);

// Answers null once the handler took the link, or one of the five sentences above. `window` is
// the calling window as the shell supplies it (null when the caller is not in a window).
PageAnswer open_external_link(bridge::DefaultHandler& handler, const WindowRef& window, const std::string& url);

// The body of open_external_link in CommandBodies; the handler is shared with whoever else opens
// links and lives as long as the dispatcher holds the body.
std::function<PageAnswer(WindowRef window, std::string url)> make_open_external_link_body(
    std::shared_ptr<bridge::DefaultHandler> handler);

}  // namespace talvane::policy
