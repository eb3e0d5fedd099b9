#include "context/served_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "context/security_policy.h"
#include "context/sites.h"

namespace talvane::context {
namespace {

const ScriptHash kOne{ScriptHashKind::script, "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"};
const ScriptHash kTwo{ScriptHashKind::script, "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The directive of that name in a policy as served, or "" when there is none.
std::string directive(std::string_view policy, std::string_view name) {
    std::size_t start = 0;
    while (start < policy.size()) {
        std::size_t end = policy.find("; ", start);
        if (end == std::string_view::npos) end = policy.size();
        const std::string_view part = policy.substr(start, end - start);
        if (part == name || part.starts_with(std::string(name) + " ")) return std::string(part);
        start = end + 2;
    }
    return "";
}

std::vector<std::string> directive_names(std::string_view policy) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < policy.size()) {
        std::size_t end = policy.find("; ", start);
        if (end == std::string_view::npos) end = policy.size();
        const std::string_view part = policy.substr(start, end - start);
        names.emplace_back(part.substr(0, part.find(' ')));
        start = end + 2;
    }
    return names;
}

TEST(ServedPolicy, adds_the_tables_script_hash_to_script_src_of_the_configured_policy_only) {
    auto table = AssetTable::create({{"/index.html", bytes_of("<!doctype html>")}, {"/bootstrap.js", bytes_of("abc")}},
                                    {kOne}, {{"/index.html", {}}});
    ASSERT_TRUE(table.ok());
    const std::string configured = content_security_policy();
    const std::string served = served_page_policy(configured, *table, "/index.html");

    EXPECT_EQ(directive(served, "script-src"), "script-src 'self' " + kOne.text);
    EXPECT_EQ(directive(served, "style-src"), directive(configured, "style-src"));
    EXPECT_EQ(directive(served, "style-src"), "style-src 'self' 'unsafe-inline'");
    EXPECT_EQ(directive_names(served), directive_names(configured));
    EXPECT_EQ(directive_names(served),
              (std::vector<std::string>{"default-src", "script-src", "style-src", "img-src", "connect-src", "object-src",
                                        "base-uri", "form-action"}));
    // Everything but script-src is the configured text.
    std::string expected = configured;
    expected.replace(expected.find("script-src 'self'"), std::string_view("script-src 'self'").size(),
                     "script-src 'self' " + kOne.text);
    EXPECT_EQ(served, expected);
}

TEST(ServedPolicy, serves_the_default_policy_of_this_build_with_the_hash) {
    if (kSiteAHost != "app.mevoke.example" || kSiteBHost != "web.mevoke.example") {
        GTEST_SKIP() << "built with other official hosts";
    }
    auto table = AssetTable::create({{"/index.html", bytes_of("x")}}, {kOne}, {{"/index.html", {}}});
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(served_page_policy(content_security_policy(), *table, "/index.html"),
              "default-src 'self'; script-src 'self' 'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='; "
              "style-src 'self' 'unsafe-inline'; img-src 'self'; connect-src talvane-ipc: "
              "https://app.mevoke.example https://web.mevoke.example; "
              "object-src 'none'; base-uri 'none'; form-action 'none'");
}

TEST(ServedPolicy, adds_the_pages_own_inline_script_hashes_after_the_global_ones) {
    auto table = AssetTable::create({{"/index.html", bytes_of("x")}, {"/other.html", bytes_of("y")}}, {kOne},
                                    {{"/index.html", {}}, {"/other.html", {kTwo}}});
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(served_page_policy("script-src 'self'", *table, "/other.html"), "script-src 'self' " + kOne.text + " " + kTwo.text);
    EXPECT_EQ(served_page_policy("script-src 'self'", *table, "/index.html"), "script-src 'self' " + kOne.text);
}

TEST(AddScriptHashes, composes_the_header_as_the_table_shows) {
    struct Case {
        std::string_view why;
        std::string policy;
        std::vector<ScriptHash> hashes;
        std::string expected;
    };
    const Case cases[] = {
        {"no hashes: the text as configured", "default-src 'self' ;  script-src 'self'", {},
         "default-src 'self' ;  script-src 'self'"},
        {"one hash", "default-src 'self'; script-src 'self'", {kOne},
         "default-src 'self'; script-src 'self' " + kOne.text},
        {"two hashes in order", "script-src 'self'", {kOne, kTwo}, "script-src 'self' " + kOne.text + " " + kTwo.text},
        {"'self' is added when missing", "script-src https://cdn.example", {kOne},
         "script-src 'self' https://cdn.example " + kOne.text},
        {"'self' in other case counts", "script-src 'SELF'", {kOne}, "script-src 'SELF' " + kOne.text},
        {"'none' gives way", "script-src 'none'; img-src 'none'", {kOne},
         "script-src 'self' " + kOne.text + "; img-src 'none'"},
        {"a hash already listed is not repeated", "script-src 'self' " + kOne.text, {kOne, kTwo},
         "script-src 'self' " + kOne.text + " " + kTwo.text},
        {"other directives keep their text and place", "img-src  'self'; script-src 'self'; style-src 'self' 'unsafe-inline'",
         {kOne}, "img-src  'self'; script-src 'self' " + kOne.text + "; style-src 'self' 'unsafe-inline'"},
        {"empty directives disappear", "script-src 'self';; img-src 'self';", {kOne},
         "script-src 'self' " + kOne.text + "; img-src 'self'"},
        {"directive names are case-insensitive", "Script-Src 'self'", {kOne}, "Script-Src 'self' " + kOne.text},
        {"only the first script-src counts", "script-src 'self'; script-src https://x.example", {kOne},
         "script-src 'self' " + kOne.text + "; script-src https://x.example"},
        {"without script-src, default-src's sources are carried over",
         "default-src 'self' https://cdn.example; img-src 'self'", {kOne},
         "default-src 'self' https://cdn.example; img-src 'self'; script-src 'self' https://cdn.example " + kOne.text},
        {"without script-src or default-src scripts are unrestricted", "img-src 'self'", {kOne}, "img-src 'self'"},
        {"script-src-elem receives the hashes too", "script-src 'self'; script-src-elem https://x.example", {kOne},
         "script-src 'self' " + kOne.text + "; script-src-elem 'self' https://x.example " + kOne.text},
        {"tabs separate sources", "script-src\t'self'\thttps://x.example", {kOne},
         "script-src 'self' https://x.example " + kOne.text},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(add_script_hashes(c.policy, c.hashes), c.expected) << c.why;
    }
}

}  // namespace
}  // namespace talvane::context
