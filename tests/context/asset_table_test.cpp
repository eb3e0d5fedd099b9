#include "context/asset_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "../support/sha256.h"

// The table generated at build time from tests/context/asset_table_files.
namespace talvane::tests {
context::AssetTable asset_table_test_files();
}

namespace talvane::context {
namespace {

using tests::hash_source;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::uint8_t> read_source_file(const std::string& relative) {
    std::ifstream file(std::string(TALVANE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(file) << relative;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> texts(std::span<const ScriptHash> hashes) {
    std::vector<std::string> out;
    for (const ScriptHash& hash : hashes) {
        EXPECT_EQ(hash.kind, ScriptHashKind::script);
        out.push_back(hash.text);
    }
    return out;
}

const ScriptHash kHashOfAbc{ScriptHashKind::script, "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"};

AssetTable small_table() {
    auto table = AssetTable::create({{"/index.html", bytes_of("<!doctype html>")},
                                     {"/taskbar/mic.svg", bytes_of("<svg/>")},
                                     {"/taskbar/LICENSE", bytes_of("Apache")},
                                     {"/bootstrap.js", bytes_of("abc")}},
                                    {kHashOfAbc}, {{"/index.html", {}}});
    EXPECT_TRUE(table.ok()) << (table.ok() ? "" : table.error());
    return std::move(table).value();
}

TEST(TestSha256, agrees_with_the_published_test_vectors) {
    // FIPS 180-4 examples, and the empty message.
    struct Case {
        std::string_view message;
        std::string_view base64_digest;
    };
    const Case cases[] = {
        {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
        {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tests::base64(tests::sha256(c.message)), c.base64_digest) << c.message;
    }
}

TEST(AssetTable, finds_exactly_the_paths_it_holds) {
    const AssetTable table = small_table();
    struct Case {
        std::string_view path;
        std::optional<std::string_view> bytes;
    };
    const Case cases[] = {
        {"/index.html", "<!doctype html>"},
        {"/taskbar/mic.svg", "<svg/>"},
        {"/taskbar/LICENSE", "Apache"},
        {"/bootstrap.js", "abc"},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"index.html", std::nullopt},
        {"/Index.html", std::nullopt},
        {"/index.html/", std::nullopt},
        {"/taskbar", std::nullopt},
        {"/taskbar/", std::nullopt},
        {"/mic.svg", std::nullopt},
        {"/missing", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = table.find(c.path);
        ASSERT_EQ(found.has_value(), c.bytes.has_value()) << c.path;
        if (found) {
            EXPECT_EQ(text_of(*found), *c.bytes) << c.path;
        }
    }
}

TEST(AssetTable, views_the_bytes_it_was_given_without_copying_them) {
    static constexpr std::string_view kBytes = "body { color: red }";
    auto table = AssetTable::create({{"/style.css", bytes_of(kBytes)}}, {}, {});
    ASSERT_TRUE(table.ok());
    const auto found = table->find("/style.css");
    ASSERT_TRUE(found);
    EXPECT_EQ(static_cast<const void*>(found->data()), static_cast<const void*>(kBytes.data()));
    EXPECT_EQ(found->size(), kBytes.size());
}

TEST(AssetTable, iterates_over_every_path_in_path_order) {
    const AssetTable table = small_table();
    std::vector<std::string> paths;
    for (const AssetFile& file : table) {
        paths.push_back(file.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/bootstrap.js", "/index.html", "/taskbar/LICENSE", "/taskbar/mic.svg"}));
    EXPECT_EQ(table.size(), 4u);
}

TEST(AssetTable, keeps_the_global_and_per_page_script_hashes) {
    const AssetTable table = small_table();
    EXPECT_EQ(table.global_script_hashes(), std::vector<ScriptHash>{kHashOfAbc});
    EXPECT_TRUE(table.page_script_hashes("/index.html").empty());
    EXPECT_TRUE(table.page_script_hashes("/missing.html").empty());
    ASSERT_EQ(table.pages().size(), 1u);
    EXPECT_EQ(table.pages().front().page, "/index.html");
}

TEST(AssetTable, an_empty_table_holds_nothing) {
    const AssetTable table;
    EXPECT_TRUE(table.empty());
    EXPECT_FALSE(table.find("/index.html"));
    EXPECT_TRUE(table.global_script_hashes().empty());
    EXPECT_TRUE(table.page_script_hashes("/index.html").empty());
}

TEST(AssetTable, refuses_paths_that_are_not_absolute_or_appear_twice) {
    struct Case {
        std::vector<std::string> paths;
        std::string_view why;
    };
    const Case cases[] = {
        {{"index.html"}, "relative"},
        {{"/"}, "root only"},
        {{""}, "empty"},
        {{"/a//b"}, "empty segment"},
        {{"/a/"}, "trailing slash"},
        {{"/./a"}, "dot segment"},
        {{"/../a"}, "double-dot segment"},
        {{"/a/.."}, "double-dot at the end"},
        {{"/a\nb"}, "control character"},
        {{"/a", "/a"}, "twice"},
    };
    for (const Case& c : cases) {
        std::vector<AssetFile> files;
        for (const std::string& path : c.paths) {
            files.push_back({path, bytes_of("x")});
        }
        EXPECT_FALSE(AssetTable::create(std::move(files), {}, {}).ok()) << c.why;
    }
}

TEST(AssetTable, refuses_hashes_that_are_not_hash_sources_and_pages_it_does_not_hold) {
    const std::vector<AssetFile> files = {{"/index.html", bytes_of("x")}};
    const std::string_view bad_hashes[] = {
        "sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=",          // no quotes
        "'sha384-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='",       // other algorithm
        "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0'",        // no padding
        "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=='",      // too long
        "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAF!0='",       // not base64
        "",
    };
    for (std::string_view text : bad_hashes) {
        const ScriptHash hash{ScriptHashKind::script, std::string(text)};
        EXPECT_FALSE(AssetTable::create(files, {hash}, {}).ok()) << "global " << text;
        EXPECT_FALSE(AssetTable::create(files, {}, {{"/index.html", {hash}}}).ok()) << "page " << text;
    }
    EXPECT_FALSE(AssetTable::create(files, {}, {{"/other.html", {}}}).ok());
    EXPECT_FALSE(AssetTable::create(files, {}, {{"/index.html", {}}, {"/index.html", {}}}).ok());
}

TEST(ScriptHashText, is_53_characters_of_quote_prefix_base64_and_quote) {
    EXPECT_EQ(kHashOfAbc.text.size(), kScriptHashLength);
    EXPECT_EQ(kScriptHashLength, 53u);
    EXPECT_TRUE(is_script_hash_text(kHashOfAbc.text));
    EXPECT_EQ(hash_source("abc"), kHashOfAbc.text);
}

// The generated table of tests/context/asset_table_files.
class GeneratedTable : public ::testing::Test {
protected:
    const AssetTable table = tests::asset_table_test_files();
};

TEST_F(GeneratedTable, holds_every_listed_file_with_its_exact_bytes) {
    const std::string_view files[] = {"/page.html", "/plain.html", "/app.js",        "/nested/two.js",
                                      "/twin.png",  "/twin-copy.png", "/nested/LICENSE", "/empty.txt"};
    EXPECT_EQ(table.size(), std::size(files));
    for (std::string_view path : files) {
        const auto found = table.find(path);
        ASSERT_TRUE(found) << path;
        const std::vector<std::uint8_t> on_disk =
            read_source_file("tests/context/asset_table_files" + std::string(path));
        EXPECT_TRUE(std::equal(found->begin(), found->end(), on_disk.begin(), on_disk.end())) << path;
    }
    EXPECT_TRUE(table.find("/empty.txt")->empty());
}

TEST_F(GeneratedTable, stores_identical_files_once) {
    EXPECT_EQ(table.find("/twin.png")->data(), table.find("/twin-copy.png")->data());
}

TEST_F(GeneratedTable, hashes_every_script_file_by_its_bytes_in_path_order) {
    const std::vector<std::string> expected = {hash_source(*table.find("/app.js")),
                                               hash_source(*table.find("/nested/two.js"))};
    EXPECT_EQ(texts(table.global_script_hashes()), expected);
    EXPECT_EQ(hash_source("window.app = true;\n"), expected[0]);
    for (const std::string& text : expected) {
        EXPECT_EQ(text.size(), kScriptHashLength);
    }
}

TEST_F(GeneratedTable, hashes_the_inline_scripts_of_each_page_as_the_html_parser_reads_them) {
    // Line breaks come out as LF, character references stay as written, a "</scr" inside a string
    // does not end the script, a script in a comment is no script, a script with src is not inline.
    const std::vector<std::string> expected = {
        hash_source("\n  window.first = 1;\n"),
        hash_source("const t = \"a &amp; b </scr\" + \"ipt>\";"),
        hash_source("window.third = \"\xc3\xa9\";"),
    };
    EXPECT_EQ(texts(table.page_script_hashes("/page.html")), expected);
    ASSERT_EQ(table.pages().size(), 2u);
    EXPECT_EQ(table.pages()[1].page, "/plain.html");
    EXPECT_TRUE(table.pages()[1].hashes.empty());
}

// The table this build embeds into the program.
class LauncherTable : public ::testing::Test {
protected:
    const AssetTable table = launcher_asset_table();
};

TEST_F(LauncherTable, has_the_first_page_and_a_script_list_for_every_html_file) {
    ASSERT_TRUE(table.find("/index.html"));
    for (const AssetFile& file : table) {
        if (file.path.ends_with(".html")) {
            EXPECT_TRUE(std::any_of(table.pages().begin(), table.pages().end(),
                                    [&](const PageScriptHashes& page) { return page.page == file.path; }))
                << file.path;
        }
    }
}

TEST_F(LauncherTable, hashes_each_script_file_as_served) {
    std::vector<std::string> expected;
    for (const AssetFile& file : table) {
        if (file.path.ends_with(".js")) {
            expected.push_back(hash_source(file.bytes));
        }
    }
    EXPECT_EQ(texts(table.global_script_hashes()), expected);
}

TEST_F(LauncherTable, holds_the_launcher_files_with_one_script_hash_and_no_inline_script) {
    const std::string_view paths[] = {"/index.html",           "/style.css",           "/bootstrap.js",
                                      "/logo.png",             "/Geist.woff2",         "/talvane-icon-512.png",
                                      "/mevoke-icon-512.png",  "/taskbar/mic.svg",     "/taskbar/mic-off.svg",
                                      "/taskbar/headphones.svg", "/taskbar/deafen.svg", "/taskbar/leave.svg",
                                      "/taskbar/LICENSE"};
    EXPECT_EQ(table.size(), std::size(paths));
    for (std::string_view path : paths) {
        EXPECT_TRUE(table.find(path)) << path;
    }
    const auto logo = *table.find("/logo.png");
    for (std::string_view same : {"/talvane-icon-512.png", "/mevoke-icon-512.png"}) {
        const auto other = *table.find(same);
        EXPECT_TRUE(std::equal(logo.begin(), logo.end(), other.begin(), other.end())) << same;
    }
    ASSERT_EQ(table.global_script_hashes().size(), 1u);
    EXPECT_EQ(table.global_script_hashes().front().text, hash_source(*table.find("/bootstrap.js")));
    EXPECT_TRUE(table.page_script_hashes("/index.html").empty());
}

}  // namespace
}  // namespace talvane::context
