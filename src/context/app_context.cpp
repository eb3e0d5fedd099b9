#include "context/app_context.h"

#include <string_view>

#include "context/access_manifests.h"
#include "context/build_settings.h"
#include "context/page_scripts.h"
#include "context/security_policy.h"
#include "context/sites.h"
#include "context/window_icon.h"

namespace talvane::context {
namespace {

constexpr std::string_view kProductName = "Talvane";
constexpr std::string_view kReleaseManifestPath = "/desktop/releases/latest.json";

WindowSettings main_window_settings() {
    WindowSettings window;
    window.label = "main";
    // Setup builds `main` itself from this entry so that it can add its scripts and hooks.
    window.create = false;
    window.url = "index.html";
    window.title = std::string(kProductName);
    window.width = 1280;
    window.height = 850;
    window.min_width = 780;
    window.min_height = 600;
    window.center = true;
    // The page draws its own title bar and window controls.
    window.decorations = false;
    // The launcher page's background and the icon's square share this colour.
    window.background_color = Rgba{0x22, 0x23, 0x29, 0xFF};
    window.devtools = false;
    return window;
}

nlohmann::ordered_json updater_settings() {
    nlohmann::ordered_json updater = nlohmann::ordered_json::object();
    updater["endpoints"] = nlohmann::ordered_json::array({
        "https://" + std::string(kSiteAHost) + std::string(kReleaseManifestPath),
        "https://" + std::string(kSiteBHost) + std::string(kReleaseManifestPath),
    });
    updater["pubkey"] = std::string(build::kUpdatePublicKey);
    updater["windows"] = nlohmann::ordered_json{{"installMode", "passive"}};
    return updater;
}

std::optional<RgbaImage> default_window_icon() {
#ifdef TALVANE_TEST_NO_WINDOW_ICON
    return std::nullopt;
#else
    // The desktop's large-icon metric. No toolkit runs yet on the start-up thread that builds the
    // context, so none can be asked; 0 stands for the fallback size.
    constexpr int kLargeIconMetric = 0;
    return load_default_window_icon(kLargeIconMetric, kLargeIconMetric);
#endif
}

}  // namespace

Result<AppContext> build_app_context(AssetTable assets) {
    AppSettings settings;
    settings.product_name = std::string(kProductName);
    settings.version = std::string(build::kVersion);
    settings.identifier = std::string(build::kIdentifier);

    settings.windows.push_back(main_window_settings());

    settings.security.content_security_policy = content_security_policy();
    auto titlebar = build_titlebar_capability();
    if (!titlebar) {
        return make_error(titlebar.error());
    }
    settings.security.capabilities.push_back(std::move(titlebar).value());

    settings.frontend_dist = "../assets";
    settings.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                             "icons/icon.ico"};

    settings.plugins = nlohmann::ordered_json::object();
    settings.plugins["updater"] = updater_settings();
    settings.global_page_object = true;

    AppContext context;
    context.assets = std::move(assets);
    context.default_window_icon = default_window_icon();

    auto version = parse_semantic_version(build::kVersion);
    if (!version) {
        return make_error(version.error());
    }
    context.package = PackageIdentity{
        .name = std::string(kProductName),
        .version = std::move(version).value(),
        .authors = "",
        .description = "The Talvane desktop app",
        .package_name = "talvane-desktop",
    };

    // The access tables come last: the manifests, then the grants resolved from the capability,
    // then the authority that holds both.
    auto authority = build_command_authority(build_permission_manifests(), settings.security.capabilities.front());
    if (!authority) {
        return make_error(authority.error());
    }
    context.authority = std::move(authority).value();
    context.settings = std::move(settings);
    context.page_scripts = {std::string(kShellPageInterface), std::string(kNotificationPageInterface),
                            std::string(kUpdaterPageInterface)};
    return context;
}

}  // namespace talvane::context
