#include "policy/page_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/local_origin.h"
#include "context/sites.h"

namespace talvane::policy {
namespace {

TEST(DesktopFlagsScript, is_one_line_naming_the_version_the_platform_and_five_features) {
    EXPECT_EQ(format_desktop_flags_script("0.1.11", "linux"),
              "window.__TALVANE_DESKTOP__=window.__MEVOKE_DESKTOP__={version:\"0.1.11\",platform:\"linux\","
              "updates:true,notifications:true,voiceControls:true,nativeCapture:true,externalLinks:true};");
}

TEST(DesktopFlagsScript, has_no_blank_and_no_line_break) {
    const std::string script = format_desktop_flags_script("1.2.3-beta.1+build.5", "linux");
    EXPECT_EQ(script.find_first_of(" \t\r\n"), std::string::npos);
    EXPECT_NE(script.find("{version:\"1.2.3-beta.1+build.5\",platform:\"linux\","), std::string::npos);
}

TEST(DesktopFlagsScript, writes_the_values_as_escaped_string_literals) {
    EXPECT_EQ(format_desktop_flags_script("a\"b\\c\n", "{platform}"),
              "window.__TALVANE_DESKTOP__=window.__MEVOKE_DESKTOP__={version:\"a\\\"b\\\\c\\n\","
              "platform:\"{platform}\",updates:true,notifications:true,voiceControls:true,nativeCapture:true,"
              "externalLinks:true};");
}

TEST(ScriptStringLiteral, escapes_quotes_backslashes_and_control_characters) {
    struct Case {
        std::string text;
        std::string literal;
    };
    for (const Case& c : std::vector<Case>{{"", "\"\""},
                                           {"0.1.11", "\"0.1.11\""},
                                           {"say \"hi\"", "\"say \\\"hi\\\"\""},
                                           {"a\\b", "\"a\\\\b\""},
                                           {"tab\there", "\"tab\\there\""},
                                           {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
                                           {"caf\xC3\xA9", "\"caf\xC3\xA9\""}}) {
        EXPECT_EQ(script_string_literal(c.text), c.literal) << c.text;
    }
}

TEST(WindowControlsScript, names_this_builds_official_origins_and_the_local_origin) {
    const std::string script(WINDOW_CONTROLS_SCRIPT);
    EXPECT_NE(script.find("\"https://" + std::string(context::kSiteAHost) + "\""), std::string::npos);
    EXPECT_NE(script.find("\"https://" + std::string(context::kSiteBHost) + "\""), std::string::npos);
    EXPECT_NE(script.find("\"" + std::string(context::kLocalScheme) + "://" + std::string(context::kLocalHost) + "\""),
              std::string::npos);
    EXPECT_EQ(script.find("@TALVANE_"), std::string::npos);
}

TEST(WindowControlsScript, drives_the_window_through_the_shells_page_interface) {
    const std::string script(WINDOW_CONTROLS_SCRIPT);
    for (const char* call : {"window.talvaneShell", "appWindow.minimize()", "appWindow.toggleMaximize()",
                             "appWindow.close()", "appWindow.startDragging()", "appWindow.isMaximized()"}) {
        EXPECT_NE(script.find(call), std::string::npos) << call;
    }
}

}  // namespace
}  // namespace talvane::policy
