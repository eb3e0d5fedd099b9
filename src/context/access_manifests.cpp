#include "context/access_manifests.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvane::context {
namespace {

// ---- The program's own manifest ----

struct AppEntry {
    std::string_view identifier;
    std::vector<std::string_view> allowed;
    std::vector<std::string_view> denied;
};

// One allow and one deny entry per command except open_external_link, which only desktop-links
// reaches; then the five feature permissions, the only entries the capability names.
const std::vector<AppEntry>& app_entries() {
    static const std::vector<AppEntry> entries = {
        {"allow-capture-heartbeat", {"capture_heartbeat"}, {}},
        {"allow-capture-source-thumbnail", {"capture_source_thumbnail"}, {}},
        {"allow-check-desktop-update", {"check_desktop_update"}, {}},
        {"allow-install-desktop-update", {"install_desktop_update"}, {}},
        {"allow-list-capture-sources", {"list_capture_sources"}, {}},
        {"allow-set-voice-controls", {"set_voice_controls"}, {}},
        {"allow-show-desktop-notification", {"show_desktop_notification"}, {}},
        {"allow-start-native-capture", {"start_native_capture"}, {}},
        {"allow-stop-native-capture", {"stop_native_capture"}, {}},
        {"deny-capture-heartbeat", {}, {"capture_heartbeat"}},
        {"deny-capture-source-thumbnail", {}, {"capture_source_thumbnail"}},
        {"deny-check-desktop-update", {}, {"check_desktop_update"}},
        {"deny-install-desktop-update", {}, {"install_desktop_update"}},
        {"deny-list-capture-sources", {}, {"list_capture_sources"}},
        {"deny-set-voice-controls", {}, {"set_voice_controls"}},
        {"deny-show-desktop-notification", {}, {"show_desktop_notification"}},
        {"deny-start-native-capture", {}, {"start_native_capture"}},
        {"deny-stop-native-capture", {}, {"stop_native_capture"}},
        {"desktop-capture",
         {"list_capture_sources", "capture_source_thumbnail", "start_native_capture", "capture_heartbeat",
          "stop_native_capture"},
         {}},
        {"desktop-links", {"open_external_link"}, {}},
        {"desktop-notifications", {"show_desktop_notification"}, {}},
        {"desktop-updates", {"check_desktop_update", "install_desktop_update"}, {}},
        {"desktop-voice", {"set_voice_controls"}, {}},
    };
    return entries;
}

// ---- The shell's stock manifests ----
//
// Each stock manifest holds an allow- and a deny- entry for every command of its group and a
// default set. None of them is granted to any page except the five window entries the capability
// names (minimize, toggle_maximize, close, start_dragging, is_maximized); what the program relies
// on is that those five exist, that every other command of a group (maximize among them) exists
// only to be refused, and the sizes of the groups and of their default sets. The names of the
// other commands describe what the shell's groups hold; no decision depends on them.
//
// Each list starts with the commands whose allow- entries form the group's default set.

constexpr std::array<std::string_view, 16> kAppCommands = {
    "version", "name", "shell_version", "identifier", "default_window_icon", "bundle_type",
    "register_listener", "remove_listener",
    "app_show", "app_hide", "set_app_theme", "fetch_data_store_identifiers", "remove_data_store",
    "set_dock_visibility", "exit", "restart",
};

constexpr std::array<std::string_view, 4> kEventCommands = {"listen", "unlisten", "emit", "emit_to"};

constexpr std::array<std::string_view, 5> kImageCommands = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr std::array<std::string_view, 22> kMenuCommands = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get",
    "popup", "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text",
    "is_enabled", "set_enabled", "set_accelerator", "set_as_windows_menu", "set_as_help_menu", "is_checked",
    "set_checked", "set_icon",
};

constexpr std::array<std::string_view, 8> kPathCommands = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute",
};

constexpr std::array<std::string_view, 1> kResourcesCommands = {"close"};

constexpr std::array<std::string_view, 12> kTrayCommands = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
    "set_title", "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click",
    "set_icon_with_as_template",
};

constexpr std::array<std::string_view, 18> kWebviewCommands = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
    "create_webview", "create_webview_window", "set_webview_size", "set_webview_position",
    "set_webview_focus", "set_webview_auto_resize", "set_webview_zoom", "set_webview_background_color",
    "webview_hide", "webview_show", "webview_close", "reparent", "print", "clear_all_browsing_data",
};

constexpr std::array<std::string_view, 79> kWindowCommands = {
    // The default set: queries.
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
    "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
    "theme", "is_always_on_top", "is_focusable", "is_always_on_bottom", "is_skip_taskbar",
    // Operations.
    "create", "center", "request_user_attention", "set_enabled", "set_resizable", "set_maximizable",
    "set_minimizable", "set_closable", "set_title", "maximize", "unmaximize", "minimize", "unminimize",
    "show", "hide", "close", "destroy", "set_decorations", "set_shadow", "set_effects", "set_always_on_top",
    "set_always_on_bottom", "set_content_protected", "set_size", "set_min_size", "set_max_size",
    "set_size_constraints", "set_position", "set_fullscreen", "set_simple_fullscreen", "set_focus",
    "set_focusable", "set_skip_taskbar", "set_cursor_grab", "set_cursor_visible", "set_cursor_icon",
    "set_cursor_position", "set_ignore_cursor_events", "start_dragging", "start_resize_dragging",
    "set_progress_bar", "set_badge_count", "set_overlay_icon", "set_badge_label", "set_icon",
    "set_visible_on_all_workspaces", "set_title_bar_style", "set_theme", "set_background_color",
    "toggle_maximize", "set_window_level",
};

constexpr std::array<std::string_view, 17> kNotificationCommands = {
    "is_permission_granted", "request_permission", "notify", "register_action_types", "register_listener",
    "cancel", "get_pending", "remove_active", "get_active", "check_permissions", "show", "batch",
    "list_channels", "delete_channel", "create_channel", "permission_state", "remove_listener",
};

constexpr std::array<std::string_view, 4> kUpdaterCommands = {"check", "download", "install",
                                                              "download_and_install"};

struct StockGroup {
    std::string_view key;
    std::span<const std::string_view> commands;
    std::size_t default_size;  // the first this many commands' allow- entries
};

// In key order; `core` is the umbrella whose default set is the nine core: default sets.
const std::array<StockGroup, 11> kStockGroups = {{
    {"core:app", kAppCommands, 8},
    {"core:event", kEventCommands, 4},
    {"core:image", kImageCommands, 5},
    {"core:menu", kMenuCommands, 22},
    {"core:path", kPathCommands, 8},
    {"core:resources", kResourcesCommands, 1},
    {"core:tray", kTrayCommands, 12},
    {"core:webview", kWebviewCommands, 4},
    {"core:window", kWindowCommands, 28},
    {"notification", kNotificationCommands, 17},
    {"updater", kUpdaterCommands, 4},
}};

constexpr std::string_view kDefaultSetIdentifier = "default";

std::vector<std::string> to_strings(const std::vector<std::string_view>& views) {
    return {views.begin(), views.end()};
}

// "allow-" or "deny-" and the command name with '_' written '-'.
std::string entry_identifier(std::string_view prefix, std::string_view command) {
    std::string identifier(prefix);
    for (const char c : command) {
        identifier += c == '_' ? '-' : c;
    }
    return identifier;
}

PermissionEntry make_entry(std::string identifier, std::vector<std::string> allowed, std::vector<std::string> denied) {
    PermissionEntry entry;
    entry.identifier = std::move(identifier);
    entry.allowed_commands = std::move(allowed);
    entry.denied_commands = std::move(denied);
    return entry;
}

PermissionManifest app_manifest() {
    PermissionManifest manifest;
    for (const auto& entry : app_entries()) {
        manifest.permissions.emplace(
            std::string(entry.identifier),
            make_entry(std::string(entry.identifier), to_strings(entry.allowed), to_strings(entry.denied)));
    }
    return manifest;
}

PermissionManifest stock_manifest(const StockGroup& group) {
    PermissionManifest manifest;
    PermissionSet defaults{.identifier = std::string(kDefaultSetIdentifier), .description = "", .permissions = {}};
    for (std::size_t i = 0; i < group.commands.size(); ++i) {
        const std::string command(group.commands[i]);
        auto allow = entry_identifier("allow-", command);
        auto deny = entry_identifier("deny-", command);
        if (i < group.default_size) {
            defaults.permissions.push_back(allow);
        }
        manifest.permissions.emplace(allow, make_entry(allow, {command}, {}));
        manifest.permissions.emplace(deny, make_entry(deny, {}, {command}));
    }
    manifest.default_set = std::move(defaults);
    return manifest;
}

PermissionManifest core_umbrella_manifest() {
    PermissionSet defaults{.identifier = std::string(kDefaultSetIdentifier), .description = "", .permissions = {}};
    for (const auto& group : kStockGroups) {
        if (group.key.starts_with("core:")) {
            defaults.permissions.push_back(std::string(group.key) + ":" + std::string(kDefaultSetIdentifier));
        }
    }
    PermissionManifest manifest;
    manifest.default_set = std::move(defaults);
    return manifest;
}

}  // namespace

ManifestMap build_permission_manifests() {
    ManifestMap manifests;
    manifests.emplace(std::string(kAppManifestKey), app_manifest());
    manifests.emplace("core", core_umbrella_manifest());
    for (const auto& group : kStockGroups) {
        manifests.emplace(std::string(group.key), stock_manifest(group));
    }
    return manifests;
}

}  // namespace talvane::context
