#include "policy/frame_permissions.h"

#include "context/sites.h"

namespace talvane::policy {
namespace {

constexpr std::string_view kHttpsPrefix = "https://";

bool is_https_origin_of(std::string_view origin, std::string_view host) {
    return origin.size() == kHttpsPrefix.size() + host.size() && origin.starts_with(kHttpsPrefix) &&
           origin.ends_with(host);
}

}  // namespace

bool is_official_site_origin(std::string_view origin) {
    // The engine writes the scheme and host in lower case and leaves the default port out, as the
    // build settings write the hosts: any other spelling is another origin.
    return is_https_origin_of(origin, context::kSiteAHost) || is_https_origin_of(origin, context::kSiteBHost);
}

FrameRequests frame_requests(FrameKind kind, std::string_view origin) {
    if (is_official_site_origin(origin)) {
        return FrameRequests::announced;
    }
    return kind == FrameKind::top_level ? FrameRequests::unannounced : FrameRequests::withheld;
}

}  // namespace talvane::policy
