#include "shell/local_origin_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "context/security_policy.h"
#include "context/served_policy.h"

namespace talvane::shell {
namespace {

using context::AssetTable;
using context::ScriptHash;
using context::ScriptHashKind;

const ScriptHash kHash{ScriptHashKind::script, "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const AssetTable& table() {
    static const AssetTable built = [] {
        auto made = AssetTable::create({{"/index.html", bytes_of("<!doctype html><title>x</title>")},
                                        {"/bootstrap.js", bytes_of("abc")},
                                        {"/style.css", bytes_of("body{}")},
                                        {"/logo.png", bytes_of("\x89PNG")},
                                        {"/Geist.woff2", bytes_of("wOF2")},
                                        {"/taskbar/mic.svg", bytes_of("<svg/>")},
                                        {"/taskbar/LICENSE", bytes_of("Apache")},
                                        {"/a b.txt", bytes_of("space")}},
                                       {kHash}, {{"/index.html", {}}});
        EXPECT_TRUE(made.ok());
        return std::move(made).value();
    }();
    return built;
}

TEST(LocalFilePath, resolves_urls_of_the_local_origin_to_table_paths) {
    struct Case {
        std::string_view url;
        std::optional<std::string_view> path;
    };
    const Case cases[] = {
        {"talvane://localhost/index.html", "/index.html"},
        {"talvane://localhost/", "/"},
        {"talvane://localhost", std::nullopt},  // an empty path, not "/"
        {"talvane://localhost/../index.html", "/index.html"},
        {"talvane://localhost/%2e%2e/index.html", "/index.html"},
        {"talvane://localhost/%2E%2E/%2e%2E/index.html", "/index.html"},
        {"talvane://localhost/.%2e/index.html", "/index.html"},
        {"talvane://localhost/taskbar/../index.html", "/index.html"},
        {"talvane://localhost/./taskbar/./mic.svg", "/taskbar/mic.svg"},
        {"talvane://localhost/taskbar/mic.svg", "/taskbar/mic.svg"},
        {"talvane://localhost/index.html?offline=1", "/index.html"},
        {"talvane://localhost/index.html#top", "/index.html"},
        {"talvane://localhost/index.html?a=1#b", "/index.html"},
        {"talvane://localhost/a%20b.txt", "/a b.txt"},
        {"talvane://localhost/%69ndex.html", "/index.html"},
        {"talvane://localhost/missing", "/missing"},
        // Decoding never makes a new segment or hides a control character.
        {"talvane://localhost/taskbar%2Fmic.svg", std::nullopt},
        {"talvane://localhost/..%2Findex.html", std::nullopt},
        {"talvane://localhost/a%5Cb", std::nullopt},
        {"talvane://localhost/a%00b", std::nullopt},
        {"talvane://localhost/a%0Ab", std::nullopt},
        // Anything but the local origin itself.
        {"talvane://otherhost/index.html", std::nullopt},
        {"talvane://localhost.example/index.html", std::nullopt},
        {"talvane://localhost:8080/index.html", std::nullopt},
        {"talvane://user@localhost/index.html", std::nullopt},
        {"talvane://user:pw@localhost/index.html", std::nullopt},
        {"talvane:index.html", std::nullopt},
        {"talvane:/index.html", std::nullopt},
        {"https://localhost/index.html", std::nullopt},
        {"talvane-ipc://localhost/index.html", std::nullopt},
        {"", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> path = local_file_path(c.url);
        ASSERT_EQ(path.has_value(), c.path.has_value()) << c.url << " gave " << path.value_or("nothing");
        if (path) {
            EXPECT_EQ(*path, *c.path) << c.url;
        }
    }
}

TEST(ContentType, follows_the_extension_of_the_last_segment) {
    struct Case {
        std::string_view path;
        std::string_view type;
    };
    const Case cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/INDEX.HTML", "text/html; charset=utf-8"},
        {"/style.css", "text/css; charset=utf-8"},
        {"/bootstrap.js", "text/javascript; charset=utf-8"},
        {"/logo.png", "image/png"},
        {"/taskbar/mic.svg", "image/svg+xml"},
        {"/Geist.woff2", "font/woff2"},
        {"/taskbar/LICENSE", "text/plain; charset=utf-8"},
        {"/dir.v2/LICENSE", "text/plain; charset=utf-8"},
        {"/notes.txt", "text/plain; charset=utf-8"},
        {"/data.json", "application/json"},
        {"/blob.bin", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
    }
}

TEST(LocalOriginAnswer, serves_table_files_with_their_type_and_the_policy_on_html_only) {
    const std::string configured = context::content_security_policy();
    struct Case {
        std::string_view url;
        std::string_view body;
        std::string_view type;
        bool has_policy;
    };
    const Case cases[] = {
        {"talvane://localhost/index.html", "<!doctype html><title>x</title>", "text/html; charset=utf-8", true},
        {"talvane://localhost/index.html?offline=1", "<!doctype html><title>x</title>", "text/html; charset=utf-8", true},
        {"talvane://localhost/../index.html", "<!doctype html><title>x</title>", "text/html; charset=utf-8", true},
        {"talvane://localhost/%2e%2e/index.html", "<!doctype html><title>x</title>", "text/html; charset=utf-8", true},
        {"talvane://localhost/bootstrap.js", "abc", "text/javascript; charset=utf-8", false},
        {"talvane://localhost/style.css", "body{}", "text/css; charset=utf-8", false},
        {"talvane://localhost/logo.png", "\x89PNG", "image/png", false},
        {"talvane://localhost/Geist.woff2", "wOF2", "font/woff2", false},
        {"talvane://localhost/taskbar/mic.svg", "<svg/>", "image/svg+xml", false},
        {"talvane://localhost/taskbar/LICENSE", "Apache", "text/plain; charset=utf-8", false},
    };
    for (const Case& c : cases) {
        const LocalOriginAnswer answer = answer_local_request(table(), configured, c.url);
        EXPECT_EQ(answer.status, 200) << c.url;
        EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), c.body) << c.url;
        EXPECT_EQ(answer.content_type, c.type) << c.url;
        ASSERT_EQ(answer.content_security_policy.has_value(), c.has_policy) << c.url;
        if (c.has_policy) {
            EXPECT_EQ(*answer.content_security_policy, context::served_page_policy(configured, table(), "/index.html"));
            EXPECT_NE(answer.content_security_policy->find("script-src 'self' " + kHash.text + ";"), std::string::npos);
        }
    }
}

TEST(LocalOriginAnswer, is_not_found_with_no_body_for_everything_else) {
    const std::string_view urls[] = {
        "talvane://localhost/",
        "talvane://localhost",
        "talvane://localhost/missing",
        "talvane://localhost/../x",
        "talvane://localhost/%2e%2e/x",
        "talvane://localhost/Index.html",
        "talvane://localhost/taskbar",
        "talvane://localhost/taskbar/",
        "talvane://localhost/taskbar%2Fmic.svg",
        "talvane://otherhost/index.html",
        "talvane://localhost:1/index.html",
        "https://localhost/index.html",
        "",
    };
    for (std::string_view url : urls) {
        const LocalOriginAnswer answer = answer_local_request(table(), "script-src 'self'", url);
        EXPECT_EQ(answer.status, 404) << url;
        EXPECT_TRUE(answer.body.empty()) << url;
        EXPECT_EQ(answer.content_type, "text/plain; charset=utf-8") << url;
        EXPECT_FALSE(answer.content_security_policy) << url;
    }
}

}  // namespace
}  // namespace talvane::shell
