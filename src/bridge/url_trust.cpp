#include "bridge/url_trust.h"

#include "context/local_origin.h"
#include "context/sites.h"

namespace talvane {
namespace {

bool has_no_credentials(const url::Url& url) {
    return url.username().empty() && !url.password().has_value();
}

}  // namespace

bool is_official_site_url(const url::Url& url) {
    if (url.scheme() != "https") return false;
    const auto host = url.host();
    if (!host || (*host != context::kSiteAHost && *host != context::kSiteBHost)) return false;
    // The parser drops a written default port, so 443 only shows up here from a hand-built value.
    const auto port = url.port();
    if (port && *port != 443) return false;
    return has_no_credentials(url);
}

bool is_local_app_url(const url::Url& url) {
    if (url.scheme() != context::kLocalScheme) return false;
    const auto host = url.host();
    if (!host || *host != context::kLocalHost) return false;
    if (url.port()) return false;
    return has_no_credentials(url);
}

bool is_external_link_url(const url::Url& url) {
    const auto scheme = url.scheme();
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return false;
    return has_no_credentials(url);
}

}  // namespace talvane
