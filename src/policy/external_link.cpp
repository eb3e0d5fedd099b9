#include "policy/external_link.h"

#include <optional>
#include <utility>

#include "bridge/url_trust.h"
#include "bridge/window_tray.h"
#include "policy/mail_link.h"
#include "url/url.h"

namespace talvane::policy {
namespace {

ErrorAnswer refuse(std::string_view sentence) { return ErrorAnswer{std::string(sentence)}; }

}  // namespace

std::string browser_open_error(const Status&) { return std::string(kCannotOpenDefaultBrowser); }

PageAnswer open_external_link(bridge::DefaultHandler& handler, const WindowRef& window, const std::string& url) {
    const std::optional<std::string> page_url = window ? window->current_url() : std::nullopt;
    if (!page_url) {
        return refuse(kCannotIdentifyApp);
    }
    // The page must be parsed to be judged; a page URL that does not parse is no official page.
    const std::optional<url::Url> page = url::Url::parse(*page_url);
    const bool from_official_main =
        window->label() == kMainWindowLabel && page && is_official_site_url(*page);
    // The limit counts the text as sent, before the parser trims it.
    if (!from_official_main || url.size() > MAX_EXTERNAL_LINK_BYTES) {
        return refuse(kOpenFromOfficialWindow);
    }
    const std::optional<url::Url> link = url::Url::parse(url);
    if (!link) {
        return refuse(kInvalidLink);
    }
    if (!is_external_link_url(*link)) {
        return refuse(kLinkCannotBeOpened);
    }
    if (Status opened = handler.open_uri(handed_over_link(*link)); !opened) {
        return ErrorAnswer{browser_open_error(opened)};
    }
    return JsonAnswer{nullptr};
}

std::function<PageAnswer(WindowRef window, std::string url)> make_open_external_link_body(
    std::shared_ptr<bridge::DefaultHandler> handler) {
    return [handler = std::move(handler)](WindowRef window, std::string url) {
        return open_external_link(*handler, window, url);
    };
}

}  // namespace talvane::policy
