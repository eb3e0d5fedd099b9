#include "context/security_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/permission_identifier.h"
#include "context/sites.h"

namespace talvane::context {
namespace {

TEST(SecurityPolicy, is_the_eight_directives_in_order_with_the_command_channel_and_both_sites) {
    const std::string site_a(kSiteAHost);
    const std::string site_b(kSiteBHost);
    EXPECT_EQ(content_security_policy(),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'; "
              "connect-src talvane-ipc: https://" + site_a + " https://" + site_b +
              "; object-src 'none'; base-uri 'none'; form-action 'none'");
}

TEST(TitlebarCapability, grants_main_the_window_commands_and_feature_permissions_on_both_sites) {
    auto capability = build_titlebar_capability();
    ASSERT_TRUE(capability.ok()) << capability.error();
    EXPECT_EQ(capability->identifier, "titlebar");
    EXPECT_EQ(capability->description,
              "Window controls for the bundled launcher and official Talvane site only.");
    EXPECT_TRUE(capability->local);
    EXPECT_EQ(capability->windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(capability->webviews.empty());
    EXPECT_TRUE(capability->platforms.empty());

    ASSERT_EQ(capability->remote_urls.size(), 2u);
    const std::string hosts[] = {std::string(kSiteAHost), std::string(kSiteBHost)};
    for (std::size_t i = 0; i < 2; ++i) {
        const RemoteUrlPattern& pattern = capability->remote_urls[i];
        EXPECT_EQ(pattern.text, "https://" + hosts[i] + "/*");
        EXPECT_EQ(pattern.scheme, "https");
        EXPECT_EQ(pattern.host, hosts[i]);
        EXPECT_EQ(pattern.path, "/*");
    }

    EXPECT_EQ(capability->permissions,
              (std::vector<std::string>{
                  "core:window:allow-minimize", "core:window:allow-toggle-maximize", "core:window:allow-close",
                  "core:window:allow-start-dragging", "core:window:allow-is-maximized", "desktop-updates",
                  "desktop-notifications", "desktop-voice", "desktop-capture", "desktop-links"}));
}

TEST(PermissionIdentifier, splits_valid_identifiers_into_manifest_and_name) {
    struct Case {
        const char* text;
        const char* manifest;
        const char* name;
    };
    const Case cases[] = {
        {"core:window:allow-minimize", "core:window", "allow-minimize"},
        {"core:window:allow-is-maximized", "core:window", "allow-is-maximized"},
        {"desktop-capture", "", "desktop-capture"},
        {"a:b", "a", "b"},
        {"x2:allow-h264", "x2", "allow-h264"},
    };
    for (const auto& c : cases) {
        auto identifier = parse_permission_identifier(c.text);
        ASSERT_TRUE(identifier.ok()) << c.text << ": " << identifier.error();
        EXPECT_EQ(identifier->text, c.text);
        EXPECT_EQ(identifier->manifest, c.manifest) << c.text;
        EXPECT_EQ(identifier->name, c.name) << c.text;
    }
}

TEST(PermissionIdentifier, refuses_empty_components_and_characters_outside_lowercase_digits_and_hyphen) {
    for (const char* text : {"", ":", "core:", ":allow-close", "core::allow-close", "Core:window:allow-close",
                             "core:window:allow_close", "core:window:allow close", "desktop-capture ",
                             "-desktop", "desktop-", "core:-window:allow-close", "core:window:allow-é",
                             "core/window:allow-close"}) {
        EXPECT_FALSE(parse_permission_identifier(text).ok()) << '"' << text << '"';
    }
}

TEST(RemoteUrlPattern, parses_scheme_host_and_path) {
    auto pattern = parse_remote_url_pattern("https://app.example/*");
    ASSERT_TRUE(pattern.ok()) << pattern.error();
    EXPECT_EQ(pattern->scheme, "https");
    EXPECT_EQ(pattern->host, "app.example");
    EXPECT_EQ(pattern->path, "/*");
}

TEST(RemoteUrlPattern, refuses_patterns_without_scheme_host_or_path_or_with_extra_parts) {
    for (const char* text : {"", "app.example/*", "://app.example/*", "https://", "https:///*",
                             "https://app.example", "https://App.example/*", "https://app.example:443/*",
                             "https://user@app.example/*", "https://app.example/a b", "HTTPS://app.example/*",
                             "1https://app.example/*"}) {
        EXPECT_FALSE(parse_remote_url_pattern(text).ok()) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace talvane::context
