#pragma once
// The application context: all of the program's configuration, built once at start-up by
// build_app_context on the start-up thread and read-only afterwards (no lock needed to read it).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "context/asset_table.h"
#include "context/command_authority.h"
#include "context/semantic_version.h"

namespace talvane::context {

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0xFF;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// An RGBA image, rows top to bottom, 4 bytes a pixel, no padding.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// The entry of one window. Sizes are logical pixels. Keys the program does not set keep the
// shell's defaults, written out here so that every effective value is visible in one place.
struct WindowSettings {
    std::string label;
    bool create = true;
    std::string url = "index.html";
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool center = false;
    bool decorations = true;
    std::optional<Rgba> background_color;
    bool devtools = false;

    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool shadow = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool drag_drop_enabled = true;
    bool incognito = false;
    std::optional<std::string> data_directory;
    std::optional<std::string> user_agent;
    std::optional<std::string> proxy_url;
    std::optional<std::string> additional_browser_args;
    std::optional<bool> background_throttling;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool javascript_disabled = false;
    bool general_autofill_enabled = true;
    bool use_https_scheme = false;
};

// A remote URL pattern of a capability, kept as its text and its parsed parts.
struct RemoteUrlPattern {
    std::string text;     // "https://app.example/*"
    std::string scheme;   // "https"
    std::string host;     // "app.example"
    std::string path;     // "/*"
};

struct CapabilityGrant {
    std::string identifier;
    std::string description;
    bool local = true;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::vector<RemoteUrlPattern> remote_urls;
    std::vector<std::string> platforms;   // empty: not restricted
    std::vector<std::string> permissions;
};

struct SecuritySettings {
    std::string content_security_policy;  // one line, as served with the launcher's .html files
    std::vector<CapabilityGrant> capabilities;
};

struct AppSettings {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    nlohmann::ordered_json plugins;  // {"updater": UpdaterSettings}
    bool global_page_object = true;
};

struct PackageIdentity {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    AppSettings settings;
    std::optional<RgbaImage> default_window_icon;
    PackageIdentity package;
    CommandAuthority authority;
    AssetTable assets;
    std::vector<std::string> page_scripts;
};

// Builds the context from constants. Fails only when a built-in value does not parse.
Result<AppContext> build_app_context(AssetTable assets);

}  // namespace talvane::context
