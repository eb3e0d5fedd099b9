#include "context/security_policy.h"

#include <algorithm>
#include <array>

#include "context/local_origin.h"
#include "context/permission_identifier.h"
#include "context/sites.h"

namespace talvane::context {
namespace {

constexpr std::string_view kCapabilityDescription =
    "Window controls for the bundled launcher and official Talvane site only.";

// The five window commands of the shell's window manifest that the window-controls script uses,
// then the program's five feature permissions.
constexpr std::array<std::string_view, 10> kTitlebarPermissions = {
    "core:window:allow-minimize",
    "core:window:allow-toggle-maximize",
    "core:window:allow-close",
    "core:window:allow-start-dragging",
    "core:window:allow-is-maximized",
    "desktop-updates",
    "desktop-notifications",
    "desktop-voice",
    "desktop-capture",
    "desktop-links",
};

std::string https_origin(std::string_view host) { return "https://" + std::string(host); }

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
}

bool is_host_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

bool is_space_or_control(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }

}  // namespace

std::string content_security_policy() {
    struct Directive {
        std::string_view name;
        std::vector<std::string> sources;
    };
    const Directive directives[] = {
        {"default-src", {"'self'"}},
        {"script-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"img-src", {"'self'"}},
        {"connect-src",
         {std::string(context::kCommandScheme) + ":", https_origin(kSiteAHost), https_origin(kSiteBHost)}},
        {"object-src", {"'none'"}},
        {"base-uri", {"'none'"}},
        {"form-action", {"'none'"}},
    };
    std::string policy;
    for (const auto& directive : directives) {
        if (!policy.empty()) {
            policy += "; ";
        }
        policy += directive.name;
        for (const auto& source : directive.sources) {
            policy += ' ';
            policy += source;
        }
    }
    return policy;
}

Result<RemoteUrlPattern> parse_remote_url_pattern(std::string_view text) {
    const auto fail = [&] { return make_error("Invalid remote URL pattern '" + std::string(text) + "'"); };
    const auto scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) {
        return fail();
    }
    const auto scheme = text.substr(0, scheme_end);
    if (scheme.front() < 'a' || scheme.front() > 'z' ||
        !std::all_of(scheme.begin(), scheme.end(), is_scheme_char)) {
        return fail();
    }
    const auto after_scheme = text.substr(scheme_end + 3);
    const auto path_start = after_scheme.find('/');
    if (path_start == std::string_view::npos || path_start == 0) {
        return fail();
    }
    const auto host = after_scheme.substr(0, path_start);
    const auto path = after_scheme.substr(path_start);
    if (!std::all_of(host.begin(), host.end(), is_host_char) ||
        std::any_of(path.begin(), path.end(), is_space_or_control)) {
        return fail();
    }
    return RemoteUrlPattern{std::string(text), std::string(scheme), std::string(host), std::string(path)};
}

Result<CapabilityGrant> build_titlebar_capability() {
    CapabilityGrant capability;
    capability.identifier = "titlebar";
    capability.description = std::string(kCapabilityDescription);
    capability.local = true;
    for (const auto host : {kSiteAHost, kSiteBHost}) {
        auto pattern = parse_remote_url_pattern(https_origin(host) + "/*");
        if (!pattern) {
            return make_error(pattern.error());
        }
        capability.remote_urls.push_back(std::move(pattern).value());
    }
    capability.windows = {"main"};
    for (const auto text : kTitlebarPermissions) {
        auto permission = parse_permission_identifier(text);
        if (!permission) {
            return make_error(permission.error());
        }
        capability.permissions.push_back(std::move(permission->text));
    }
    return capability;
}

}  // namespace talvane::context
