#include "context/app_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "built_app_context.h"
#include "context/build_settings.h"
#include "context/sites.h"

namespace talvane::context {
namespace {

const AppContext& context() { return testing::built_app_context(); }

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        if (c == '=') {
            ++padding;
            bits <<= 6;
        } else {
            const auto value = kAlphabet.find(c);
            if (value == std::string_view::npos || padding > 0) return std::nullopt;
            bits = (bits << 6) | static_cast<std::uint32_t>(value);
        }
        if (++count == 4) {
            bytes.push_back(static_cast<std::uint8_t>(bits >> 16));
            bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
            bytes.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (padding > 2) return std::nullopt;
    bytes.resize(bytes.size() - padding);
    return bytes;
}

TEST(AppContext, reports_version_0_1_11_everywhere) {
    EXPECT_EQ(build::kVersion, "0.1.11");
    EXPECT_EQ(context().settings.version, "0.1.11");
    EXPECT_EQ(to_string(context().package.version), "0.1.11");
    EXPECT_EQ(context().package.version, (SemanticVersion{0, 1, 11, {}, {}}));
}

TEST(AppContext, carries_the_product_identity) {
    const auto& settings = context().settings;
    EXPECT_EQ(settings.product_name, "Talvane");
    EXPECT_EQ(settings.identifier, "net.embersole.mevoke");
    EXPECT_EQ(build::kPlatform, "linux");
    EXPECT_TRUE(settings.global_page_object);
    EXPECT_EQ(settings.frontend_dist, "../assets");
    EXPECT_EQ(settings.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                               "icons/128x128@2x.png", "icons/icon.ico"}));

    const auto& package = context().package;
    EXPECT_EQ(package.name, "Talvane");
    EXPECT_EQ(package.authors, "");
    EXPECT_EQ(package.description, "The Talvane desktop app");
    EXPECT_EQ(package.package_name, "talvane-desktop");
}

TEST(AppContext, has_exactly_the_main_window_with_its_fixed_values) {
    ASSERT_EQ(context().settings.windows.size(), 1u);
    const WindowSettings& main = context().settings.windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_FALSE(main.create);
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Talvane");
    EXPECT_EQ(main.width, 1280);
    EXPECT_EQ(main.height, 850);
    EXPECT_EQ(main.min_width, 780);
    EXPECT_EQ(main.min_height, 600);
    EXPECT_TRUE(main.center);
    EXPECT_FALSE(main.decorations);
    EXPECT_EQ(main.background_color, (Rgba{0x22, 0x23, 0x29, 0xFF}));
    EXPECT_FALSE(main.devtools);
}

TEST(AppContext, leaves_the_other_window_keys_at_the_defaults_the_program_relies_on) {
    const WindowSettings& main = context().settings.windows.front();
    for (const bool on : {main.resizable, main.maximizable, main.minimizable, main.closable, main.visible,
                          main.focus, main.focusable, main.shadow, main.drag_drop_enabled,
                          main.general_autofill_enabled}) {
        EXPECT_TRUE(on);
    }
    for (const bool off : {main.fullscreen, main.maximized, main.transparent, main.always_on_top,
                           main.always_on_bottom, main.skip_taskbar, main.content_protected, main.incognito,
                           main.zoom_hotkeys_enabled, main.browser_extensions_enabled,
                           main.javascript_disabled, main.use_https_scheme}) {
        EXPECT_FALSE(off);
    }
    EXPECT_FALSE(main.data_directory);
    EXPECT_FALSE(main.user_agent);
    EXPECT_FALSE(main.proxy_url);
    EXPECT_FALSE(main.additional_browser_args);
    EXPECT_FALSE(main.background_throttling);
}

TEST(AppContext, gives_the_updater_its_settings_in_order_site_a_first) {
    const auto& plugins = context().settings.plugins;
    ASSERT_EQ(plugins.size(), 1u);
    ASSERT_TRUE(plugins.contains("updater"));
    const auto& updater = plugins["updater"];
    std::vector<std::string> keys;
    for (const auto& [key, value] : updater.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));

    const std::string site_a(kSiteAHost);
    const std::string site_b(kSiteBHost);
    EXPECT_EQ(updater["endpoints"],
              nlohmann::ordered_json::array({"https://" + site_a + "/desktop/releases/latest.json",
                                             "https://" + site_b + "/desktop/releases/latest.json"}));
    EXPECT_EQ(updater["windows"], (nlohmann::ordered_json{{"installMode", "passive"}}));
    EXPECT_EQ(updater["windows"].size(), 1u);
}

TEST(AppContext, carries_the_update_key_as_the_base64_of_a_two_line_minisign_key_file) {
    const auto& pubkey = context().settings.plugins["updater"]["pubkey"];
    ASSERT_TRUE(pubkey.is_string());
    const std::string text = pubkey.get<std::string>();
    EXPECT_EQ(text.size(), 152u);
    EXPECT_EQ(text, build::kUpdatePublicKey);

    const auto bytes = decode_base64(text);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 114u);
    const std::string file(bytes->begin(), bytes->end());
    EXPECT_EQ(file[56], '\n');
    EXPECT_EQ(file[113], '\n');
    const std::string comment = file.substr(0, 56);
    const std::string key_line = file.substr(57, 56);
    EXPECT_EQ(comment.find('\n'), std::string::npos);
    EXPECT_EQ(key_line.find('\n'), std::string::npos);
    EXPECT_EQ(comment.rfind("untrusted comment: minisign public key: ", 0), 0u) << comment;

    const auto key = decode_base64(key_line);
    ASSERT_TRUE(key);
    ASSERT_EQ(key->size(), 42u);  // "Ed", 8-byte key id, 32-byte Ed25519 key
    EXPECT_EQ((*key)[0], 'E');
    EXPECT_EQ((*key)[1], 'd');
    // The comment names the key id as minisign shows it: little-endian, upper-case hex.
    std::string key_id;
    for (int i = 9; i >= 2; --i) {
        constexpr std::string_view kHex = "0123456789ABCDEF";
        key_id += kHex[(*key)[i] >> 4];
        key_id += kHex[(*key)[i] & 0xF];
    }
    EXPECT_EQ(comment.substr(40), key_id);
}

TEST(AppContext, carries_the_security_policy_and_the_single_titlebar_capability) {
    const auto& security = context().settings.security;
    EXPECT_FALSE(security.content_security_policy.empty());
    ASSERT_EQ(security.capabilities.size(), 1u);
    EXPECT_EQ(security.capabilities.front().identifier, "titlebar");
}

TEST(AppContext, holds_three_page_scripts_of_the_shell) {
    EXPECT_EQ(context().page_scripts.size(), 3u);
}

TEST(AppContext, loads_the_default_window_icon_at_32_pixels) {
    const auto& icon = context().default_window_icon;
#ifdef TALVANE_TEST_NO_WINDOW_ICON
    // This build's talvane_context leaves the icon out on purpose.
    EXPECT_FALSE(icon);
    GTEST_SKIP() << "built with TALVANE_TEST_NO_WINDOW_ICON";
#endif
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    EXPECT_EQ(icon->pixels.size(), 32u * 32u * 4u);
}

}  // namespace
}  // namespace talvane::context
