#include "url/scheme.h"
#include "url/url.h"

namespace talvane::url {

std::string Origin::serialize() const {
    if (opaque) return "null";
    std::string out = scheme;
    out += "://";
    out += host;
    if (port) {
        out.push_back(':');
        out += std::to_string(*port);
    }
    return out;
}

bool operator==(const Origin& a, const Origin& b) {
    if (a.opaque || b.opaque) return false;
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

Origin Url::origin() const {
    using detail::SchemeType;
    const auto s = scheme();
    if (s == "blob") {
        // A blob URL created by a page would take that page's origin; parsed from text, its
        // origin is that of the URL in its path, when that is an http(s) URL.
        const auto inner = Url::parse(path_view());
        if (inner) {
            const auto type = detail::scheme_type(inner->scheme());
            if (type == SchemeType::http || type == SchemeType::https) return inner->origin();
        }
        return Origin{};
    }
    switch (detail::scheme_type(s)) {
        case SchemeType::ftp:
        case SchemeType::http:
        case SchemeType::https:
        case SchemeType::ws:
        case SchemeType::wss:
            return Origin{false, std::string(s), std::string(host_view().value_or(std::string_view{})), m_port};
        case SchemeType::file:
        case SchemeType::not_special:
            return Origin{};
    }
    __builtin_unreachable();
}

}  // namespace talvane::url
