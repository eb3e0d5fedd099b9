#include "context/command_authority.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "built_app_context.h"
#include "context/access_manifests.h"
#include "context/app_context.h"
#include "context/security_policy.h"
#include "context/sites.h"
#include "url/url.h"

namespace talvane::context {
namespace {

const AppContext& context() { return testing::built_app_context(); }

const CommandAuthority& authority() { return context().authority; }

std::string site_a() { return std::string(kSiteAHost); }
std::string site_b() { return std::string(kSiteBHost); }

url::Url parse(const std::string& text) {
    auto parsed = url::Url::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(*url::Url::parse("about:blank"));
}

CallOrigin remote(const std::string& text) { return CallOrigin::remote(parse(text)); }

std::string upper_case(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string dashed(std::string command) {
    for (auto& c : command) c = c == '_' ? '-' : c;
    return command;
}

const std::vector<std::string> kGrantedKeys = {
    "capture_heartbeat",
    "capture_source_thumbnail",
    "check_desktop_update",
    "install_desktop_update",
    "list_capture_sources",
    "open_external_link",
    "plugin:window|close",
    "plugin:window|is_maximized",
    "plugin:window|minimize",
    "plugin:window|start_dragging",
    "plugin:window|toggle_maximize",
    "set_voice_controls",
    "show_desktop_notification",
    "start_native_capture",
    "stop_native_capture",
};

const std::vector<std::string> kRefusedKeys = {
    "plugin:window|maximize",
    "capture_hearbeat",
    "Capture_Heartbeat",
    "plugin:notification|notify",
    "plugin:updater|check",
    "plugin:event|listen",
    "plugin:window|",
    "",
    // Not implemented by the shell, and so exempt from nothing: a page of any origin, `main`
    // included, gets the refusal rather than learning that the name is free.
    "plugin:__talvane|fetch_channel",
};

// Where a call comes from, and which of the three contexts (0 local, 1 site A, 2 site B) it
// matches in the `main` window; nullopt when none.
struct Page {
    std::string name;
    CallOrigin origin;
    std::optional<std::size_t> context;
};

std::vector<Page> pages() {
    return {
        {"the launcher", CallOrigin::local(), 0},
        {"site A /friends", remote("https://" + site_a() + "/friends"), 1},
        {"site A deep path, query and fragment",
         remote("https://" + site_a() + "/channels/12/34/threads?jump=1&q=a%20b#message-9"), 1},
        {"site A root", remote("https://" + site_a()), 1},
        {"site A with the default port written", remote("https://" + site_a() + ":443/friends"), 1},
        {"site A with an upper-case host", remote("https://" + upper_case(site_a()) + "/friends"), 1},
        // The URL Pattern standard makes the credentials of a constructor string without them a
        // wildcard; the navigation policy keeps `main` off such pages.
        {"site A with credentials", remote("https://user:secret@" + site_a() + "/friends"), 1},
        {"site B deep path, query and fragment", remote("https://" + site_b() + "/a/b/c?d=e#f"), 2},
        {"site B root", remote("https://" + site_b() + "/"), 2},
        {"a third origin", remote("https://elsewhere.example/friends"), std::nullopt},
        {"http on site A", remote("http://" + site_a() + "/friends"), std::nullopt},
        {"site A on port 444", remote("https://" + site_a() + ":444/friends"), std::nullopt},
        {"a subdomain of site A", remote("https://www." + site_a() + "/friends"), std::nullopt},
        {"site A with a trailing dot", remote("https://" + site_a() + "./friends"), std::nullopt},
        {"wss on site A", remote("wss://" + site_a() + "/socket"), std::nullopt},
        {"the launcher's scheme as a remote page", remote("talvane://localhost/index.html"), std::nullopt},
    };
}

TEST(CommandAccess, allows_the_fifteen_keys_only_to_main_on_the_launcher_and_the_official_sites) {
    const std::vector<std::string> windows = {"main", "other", "Main", "main2", ""};
    for (const auto& page : pages()) {
        for (const auto& window : windows) {
            for (const auto& key : kGrantedKeys) {
                const auto access = check_command_access(authority(), key, window, window, page.origin);
                const bool expected = window == "main" && page.context.has_value();
                ASSERT_EQ(access.has_value(), expected)
                    << key << " from " << page.name << " in window '" << window << "'";
                if (!expected) continue;
                ASSERT_EQ(access->size(), 1u) << key << " from " << page.name;
                const auto& contexts = authority().resolved.allowed.at(key);
                EXPECT_EQ(access->front(), &contexts[*page.context]) << key << " from " << page.name;
            }
            for (const auto& key : kRefusedKeys) {
                EXPECT_FALSE(check_command_access(authority(), key, window, window, page.origin).has_value())
                    << key << " from " << page.name << " in window '" << window << "'";
            }
        }
    }
}

TEST(CommandAccess, matches_the_window_label_not_the_web_view_label) {
    const auto page = remote("https://" + site_a() + "/friends");
    EXPECT_TRUE(check_command_access(authority(), "plugin:window|minimize", "main", "other", page).has_value());
    EXPECT_FALSE(check_command_access(authority(), "plugin:window|minimize", "other", "main", page).has_value());
}

TEST(CommandAccess, names_the_refused_key_exactly_as_sent) {
    EXPECT_EQ(command_refusal_text("Capture_Heartbeat"), "Command Capture_Heartbeat not allowed by ACL");
    EXPECT_EQ(command_refusal_text("plugin:window|maximize"), "Command plugin:window|maximize not allowed by ACL");
}

TEST(CommandAccess, leaves_own_commands_of_local_pages_unchecked_only_when_the_flag_is_off) {
    CommandAuthority unchecked = authority();
    unchecked.check_own_commands = false;
    const auto local = CallOrigin::local();
    const auto own = check_command_access(unchecked, "no_such_command", "other", "other", local);
    ASSERT_TRUE(own.has_value());
    EXPECT_TRUE(own->empty());
    EXPECT_FALSE(check_command_access(unchecked, "plugin:window|minimize", "other", "other", local).has_value());
    EXPECT_FALSE(check_command_access(unchecked, "no_such_command", "main", "main",
                                      remote("https://" + site_a() + "/"))
                     .has_value());
    EXPECT_FALSE(check_command_access(authority(), "no_such_command", "main", "main", local).has_value());
}

TEST(CommandAccess, refuses_through_the_denied_table_before_the_allowed_one) {
    CommandAuthority denying = authority();
    denying.resolved.denied["plugin:window|close"] = {};
    denying.resolved.denied["plugin:window|close"].push_back(
        GrantContext{LocalOrigin{}, {*GlobPattern::compile("nobody")}, {}, std::nullopt});
    EXPECT_FALSE(check_command_access(denying, "plugin:window|close", "main", "main", CallOrigin::local()).has_value());
    EXPECT_TRUE(check_command_access(denying, "plugin:window|close", "main", "main",
                                     remote("https://" + site_b() + "/x"))
                    .has_value());
}

TEST(AccessTables, hold_the_fifteen_keys_in_order_each_with_the_local_and_both_site_contexts) {
    const auto& allowed = authority().resolved.allowed;
    std::vector<std::string> keys;
    for (const auto& [key, contexts] : allowed) keys.push_back(key);
    EXPECT_EQ(keys, kGrantedKeys);

    for (const auto& [key, contexts] : allowed) {
        ASSERT_EQ(contexts.size(), 3u) << key;
        EXPECT_TRUE(std::holds_alternative<LocalOrigin>(contexts[0].origin)) << key;
        const std::string hosts[] = {site_a(), site_b()};
        for (std::size_t i = 0; i < 2; ++i) {
            const auto* origin = std::get_if<RemoteOrigin>(&contexts[i + 1].origin);
            ASSERT_NE(origin, nullptr) << key;
            EXPECT_EQ(origin->pattern.text(), "https://" + hosts[i] + "/*") << key;
            EXPECT_EQ(origin->pattern.scheme(), "https") << key;
            EXPECT_EQ(origin->pattern.host(), hosts[i]) << key;
            EXPECT_EQ(origin->pattern.pathname(), "/*") << key;
        }
        for (const auto& grant : contexts) {
            ASSERT_EQ(grant.window_labels.size(), 1u) << key;
            EXPECT_EQ(grant.window_labels[0].text(), "main") << key;
            EXPECT_TRUE(grant.webview_labels.empty()) << key;
            EXPECT_FALSE(grant.scope_id.has_value()) << key;
        }
    }
}

TEST(AccessTables, deny_nothing_although_the_own_manifest_has_nine_deny_entries) {
    const auto& resolved = authority().resolved;
    EXPECT_TRUE(resolved.denied.empty());
    EXPECT_TRUE(resolved.command_scopes.empty());
    EXPECT_TRUE(resolved.global_scopes.empty());
    EXPECT_TRUE(authority().check_own_commands);

    std::size_t denying = 0;
    for (const auto& [identifier, entry] : authority().manifests.at("__app-acl__").permissions) {
        if (!entry.denied_commands.empty()) ++denying;
    }
    EXPECT_EQ(denying, 9u);
}

TEST(AccessTables, hold_the_thirteen_manifests_in_key_order_with_their_entry_and_default_set_sizes) {
    struct Expected {
        std::string key;
        std::size_t entries;
        std::optional<std::size_t> default_size;
    };
    const std::vector<Expected> expected = {
        {"__app-acl__", 23, std::nullopt}, {"core", 0, 9},           {"core:app", 32, 8},
        {"core:event", 8, 4},              {"core:image", 10, 5},    {"core:menu", 44, 22},
        {"core:path", 16, 8},              {"core:resources", 2, 1}, {"core:tray", 24, 12},
        {"core:webview", 36, 4},           {"core:window", 158, 28}, {"notification", 34, 17},
        {"updater", 8, 4},
    };
    const auto& manifests = authority().manifests;
    ASSERT_EQ(manifests.size(), expected.size());
    auto manifest = manifests.begin();
    for (const auto& want : expected) {
        EXPECT_EQ(manifest->first, want.key);
        EXPECT_EQ(manifest->second.permissions.size(), want.entries) << want.key;
        EXPECT_TRUE(manifest->second.permission_sets.empty()) << want.key;
        EXPECT_FALSE(manifest->second.global_scope_schema.has_value()) << want.key;
        ASSERT_EQ(manifest->second.default_set.has_value(), want.default_size.has_value()) << want.key;
        if (want.default_size) {
            const auto& defaults = *manifest->second.default_set;
            EXPECT_EQ(defaults.identifier, "default") << want.key;
            EXPECT_EQ(defaults.description, "") << want.key;
            EXPECT_EQ(defaults.permissions.size(), *want.default_size) << want.key;
            for (const auto& member : defaults.permissions) {
                if (want.key == "core") continue;
                EXPECT_TRUE(manifest->second.permissions.contains(member)) << want.key << ": " << member;
                EXPECT_TRUE(member.starts_with("allow-")) << want.key << ": " << member;
            }
        }
        ++manifest;
    }
    EXPECT_EQ(manifests.at("core").default_set->permissions,
              (std::vector<std::string>{"core:app:default", "core:event:default", "core:image:default",
                                        "core:menu:default", "core:path:default", "core:resources:default",
                                        "core:tray:default", "core:webview:default", "core:window:default"}));
}

TEST(AccessTables, pair_every_stock_command_with_an_allow_and_a_deny_entry) {
    for (const auto& [key, manifest] : authority().manifests) {
        if (key == "__app-acl__") continue;
        for (const auto& [identifier, entry] : manifest.permissions) {
            EXPECT_EQ(entry.identifier, identifier);
            const bool allows = identifier.starts_with("allow-");
            const auto& commands = allows ? entry.allowed_commands : entry.denied_commands;
            const auto& others = allows ? entry.denied_commands : entry.allowed_commands;
            ASSERT_EQ(commands.size(), 1u) << key << ":" << identifier;
            EXPECT_TRUE(others.empty()) << key << ":" << identifier;
            const std::string written = dashed(commands[0]);
            EXPECT_EQ(identifier, (allows ? "allow-" : "deny-") + written) << key;
            const std::string partner = (allows ? "deny-" : "allow-") + written;
            EXPECT_TRUE(manifest.permissions.contains(partner)) << key << ":" << partner;
        }
    }
    const auto& window = authority().manifests.at("core:window").permissions;
    for (const std::string command : {"minimize", "toggle_maximize", "close", "start_dragging", "is_maximized",
                                      "maximize"}) {
        const std::string written = dashed(command);
        ASSERT_TRUE(window.contains("allow-" + written)) << command;
        EXPECT_EQ(window.at("allow-" + written).allowed_commands, std::vector<std::string>{command});
    }
}

TEST(AccessTables, carry_the_own_manifest_entries_exactly) {
    struct Row {
        std::string identifier;
        std::vector<std::string> allowed;
        std::vector<std::string> denied;
    };
    const std::vector<Row> rows = {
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
    const auto& entries = authority().manifests.at("__app-acl__").permissions;
    ASSERT_EQ(entries.size(), rows.size());
    auto entry = entries.begin();
    for (const auto& row : rows) {
        EXPECT_EQ(entry->first, row.identifier);
        EXPECT_EQ(entry->second.identifier, row.identifier);
        EXPECT_EQ(entry->second.allowed_commands, row.allowed) << row.identifier;
        EXPECT_EQ(entry->second.denied_commands, row.denied) << row.identifier;
        EXPECT_FALSE(entry->second.description || entry->second.version || entry->second.allowed_scope ||
                     entry->second.denied_scope || entry->second.platforms)
            << row.identifier;
        ++entry;
    }
}

TEST(AccessTables, fail_to_build_when_a_pattern_or_permission_of_the_capability_does_not_resolve) {
    auto valid = build_titlebar_capability();
    ASSERT_TRUE(valid.ok()) << valid.error();
    ASSERT_TRUE(build_command_authority(build_permission_manifests(), *valid).ok());

    struct Case {
        std::string name;
        void (*spoil)(CapabilityGrant&);
    };
    const std::vector<Case> cases = {
        {"a window glob with a class", [](CapabilityGrant& c) { c.windows = {"ma[in]"}; }},
        {"a web-view glob with an escape", [](CapabilityGrant& c) { c.webviews = {"m\\ain"}; }},
        {"a remote pattern with a named group",
         [](CapabilityGrant& c) { c.remote_urls[0].text = "https://app.example/:page"; }},
        {"a remote pattern with a port",
         [](CapabilityGrant& c) { c.remote_urls[1].text = "https://app.example:8443/*"; }},
        {"a permission of an unknown manifest",
         [](CapabilityGrant& c) { c.permissions.push_back("core:clipboard:allow-read"); }},
        {"an unknown permission of the own manifest",
         [](CapabilityGrant& c) { c.permissions.push_back("desktop-clipboard"); }},
        {"a malformed permission", [](CapabilityGrant& c) { c.permissions.push_back("Desktop-Capture"); }},
    };
    for (const auto& c : cases) {
        CapabilityGrant spoiled = *valid;
        c.spoil(spoiled);
        const auto built = build_command_authority(build_permission_manifests(), spoiled);
        EXPECT_FALSE(built.ok()) << c.name;
    }
}

TEST(UrlPattern, compiles_only_scheme_host_and_a_path_with_stars) {
    struct Case {
        std::string text;
        bool compiles;
    };
    const std::vector<Case> cases = {
        {"https://app.example/*", true},
        {"https://app.example/", true},
        {"https://app.example/friends/*", true},
        {"https://app.example/a*b", true},
        {"https://app.example", false},
        {"https://app.example/*?q=1", false},
        {"https://app.example/*#top", false},
        {"https://app.example/:id", false},
        {"https://app.example/(.*)", false},
        {"https://app.example/{a}?", false},
        {"https://app.example/a+", false},
        {"https://app.example/a%20b", false},
        {"https://app.example/a/../b", false},
        {"https://app.example/./b", false},
        {"https://app.example:443/*", false},
        {"https://user@app.example/*", false},
        {"https://*.app.example/*", false},
        {"https://0x7f.1/*", false},
        {"web+app://app.example/*", false},
        {"HTTPS://app.example/*", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlPattern::compile(c.text).ok(), c.compiles) << c.text;
    }
}

TEST(UrlPattern, matches_every_path_query_and_fragment_on_its_host_and_nothing_else) {
    struct Case {
        std::string pattern;
        std::string page;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"https://app.example/*", "https://app.example/", true},
        {"https://app.example/*", "https://app.example/a/b?c#d", true},
        {"https://app.example/*", "https://APP.example:443/x", true},
        {"https://app.example/*", "https://app.example:8443/x", false},
        {"https://app.example/*", "http://app.example/x", false},
        {"https://app.example/*", "https://app.example.evil/x", false},
        {"https://app.example/*", "https://evil.example/app.example/", false},
        {"https://app.example/", "https://app.example/deep/path?q", true},
        {"https://app.example/friends/*", "https://app.example/friends/12", true},
        {"https://app.example/friends/*", "https://app.example/friends", false},
        {"https://app.example/friends/*", "https://app.example/enemies/12", false},
        {"https://app.example/a*b", "https://app.example/a/x/b", true},
        {"https://app.example/a*b", "https://app.example/a/x/bc", false},
    };
    for (const auto& c : cases) {
        const auto pattern = UrlPattern::compile(c.pattern);
        ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error();
        EXPECT_EQ(pattern->matches(parse(c.page)), c.matches) << c.pattern << " against " << c.page;
    }
}

TEST(GlobPattern, matches_whole_labels_with_star_and_question_mark) {
    struct Case {
        std::string glob;
        std::string label;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"main", "main", true},   {"main", "Main", false},     {"main", "main2", false},
        {"main", "xmain", false}, {"main", "", false},         {"*", "", true},
        {"*", "anything", true},  {"win-*", "win-7", true},    {"win-*", "win", false},
        {"w?n", "win", true},     {"w?n", "wn", false},        {"*-*", "a-b-c", true},
        {"a*b*c", "abbc", true},  {"a*b*c", "acb", false},
    };
    for (const auto& c : cases) {
        const auto glob = GlobPattern::compile(c.glob);
        ASSERT_TRUE(glob.ok()) << c.glob;
        EXPECT_EQ(glob->matches(c.label), c.matches) << c.glob << " against '" << c.label << "'";
    }
    for (const std::string refused : {"[ab]", "a{b,c}", "a\\*", "]"}) {
        EXPECT_FALSE(GlobPattern::compile(refused).ok()) << refused;
    }
}

}  // namespace
}  // namespace talvane::context
