// The launcher files as the build produces them, read through the list that the build hands to the
// file table (TALVANE_LAUNCHER_FILES).

#include <gtest/gtest.h>
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::map<std::string, std::string> launcher_files() {
    std::map<std::string, std::string> files;
    const std::string_view list = TALVANE_LAUNCHER_FILES;
    std::size_t start = 0;
    while (start <= list.size()) {
        auto end = list.find('|', start);
        if (end == std::string_view::npos) end = list.size();
        const auto entry = list.substr(start, end - start);
        const auto equals = entry.find('=');
        if (equals != std::string_view::npos) {
            files.emplace(std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1)));
        }
        start = end + 1;
    }
    return files;
}

std::string read_served(const std::string& path) {
    const auto files = launcher_files();
    const auto found = files.find(path);
    if (found == files.end()) {
        ADD_FAILURE() << path << " is not a launcher file";
        return {};
    }
    std::ifstream in(found->second, std::ios::binary);
    EXPECT_TRUE(in) << found->second;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t big_endian_32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(offset + i));
    }
    return value;
}

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const std::string kSiteA = std::string("https://") + TALVANE_TEST_SITE_A_HOST;
const std::string kSiteB = std::string("https://") + TALVANE_TEST_SITE_B_HOST;

TEST(LauncherFiles, lists_exactly_the_thirteen_served_paths_each_an_existing_file) {
    const std::vector<std::string> expected = {
        "/Geist.woff2",         "/bootstrap.js",           "/index.html",
        "/logo.png",            "/mevoke-icon-512.png",    "/style.css",
        "/talvane-icon-512.png", "/taskbar/LICENSE",       "/taskbar/deafen.svg",
        "/taskbar/headphones.svg", "/taskbar/leave.svg",   "/taskbar/mic-off.svg",
        "/taskbar/mic.svg",
    };
    std::vector<std::string> paths;
    for (const auto& [path, file] : launcher_files()) {
        paths.push_back(path);
        EXPECT_EQ(file.front(), '/') << path << " -> " << file;
        EXPECT_FALSE(read_served(path).empty()) << path << " -> " << file;
    }
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(count(TALVANE_LAUNCHER_FILES, "="), 13u) << "a path listed twice";
}

TEST(LauncherFiles, three_png_paths_hold_identical_bytes_that_decode_as_512_by_512_rgba) {
    const auto logo = read_served("/logo.png");
    EXPECT_EQ(read_served("/talvane-icon-512.png"), logo);
    EXPECT_EQ(read_served("/mevoke-icon-512.png"), logo);

    ASSERT_GE(logo.size(), 33u);
    EXPECT_EQ(logo.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(logo.substr(12, 4), "IHDR");
    EXPECT_EQ(big_endian_32(logo, 16), 512u) << "width";
    EXPECT_EQ(big_endian_32(logo, 20), 512u) << "height";
    EXPECT_EQ(logo[24], 8) << "bits per channel";
    EXPECT_EQ(logo[25], 6) << "colour type RGBA";

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, logo.data(), logo.size())) << image.message;
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    ASSERT_EQ(image.width, 512u);
    ASSERT_EQ(image.height, 512u);
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return &pixels[(y * 512u + x) * 4u]; };
    EXPECT_EQ(at(0, 0)[3], 0) << "transparent rounded corner";
    EXPECT_EQ(at(40, 256)[0], 0x22) << "dark square";
    EXPECT_EQ(at(40, 256)[3], 0xFF) << "dark square";
    EXPECT_EQ(at(256, 200)[0], 0x75) << "purple face";
    EXPECT_EQ(at(256, 200)[2], 0xD3) << "purple face";
}

TEST(LauncherFiles, font_is_woff2_whose_header_length_is_its_size) {
    const auto font = read_served("/Geist.woff2");
    ASSERT_GE(font.size(), 48u);
    EXPECT_EQ(font.substr(0, 4), "wOF2");
    EXPECT_EQ(big_endian_32(font, 8), font.size());
    EXPECT_GT(font.size(), 10'000u);
    EXPECT_LT(font.size(), 100'000u) << "not subset";
}

TEST(LauncherFiles, voice_icon_licence_is_the_apache_licence_with_cr_lf_line_ends_only) {
    const auto text = read_served("/taskbar/LICENSE");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("Apache License\r\n"), std::string::npos);
    EXPECT_NE(text.find("Version 2.0, January 2004\r\n"), std::string::npos);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
        }
        if (text[i] == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at byte " << i;
        }
    }
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(LauncherFiles, each_voice_icon_is_a_24_pixel_view_box_with_one_path_in_its_colour) {
    struct Case {
        const char* path;
        const char* fill;
    };
    const Case cases[] = {
        {"/taskbar/mic.svg", "#EFF0F3"},     {"/taskbar/mic-off.svg", "#EF6370"},
        {"/taskbar/headphones.svg", "#EFF0F3"}, {"/taskbar/deafen.svg", "#EF6370"},
        {"/taskbar/leave.svg", "#EF6370"},
    };
    for (const auto& c : cases) {
        const auto svg = read_served(c.path);
        EXPECT_EQ(count(svg, "viewBox=\"0 0 24 24\""), 1u) << c.path;
        EXPECT_EQ(count(svg, "<path"), 1u) << c.path;
        EXPECT_EQ(count(svg, std::string("fill=\"") + c.fill + "\""), 1u) << c.path;
        EXPECT_EQ(count(svg, "stroke"), 0u) << c.path << " is filled, not stroked";
    }
    EXPECT_NE(read_served("/taskbar/leave.svg").find("rotate(135 12 12)"), std::string::npos);
}

TEST(LauncherPage, has_no_inline_script_and_no_inline_event_handler) {
    const auto html = read_served("/index.html");
    const std::regex script(R"(<script\b([^>]*)>([\s\S]*?)</script>)", std::regex::icase);
    std::size_t scripts = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), script), end; it != end; ++it, ++scripts) {
        EXPECT_NE((*it)[1].str().find("src=\"bootstrap.js\""), std::string::npos) << (*it)[0];
        EXPECT_NE((*it)[1].str().find("defer"), std::string::npos) << (*it)[0];
        EXPECT_TRUE((*it)[2].str().empty()) << (*it)[0];
    }
    EXPECT_EQ(scripts, 1u);
    const std::regex handler(R"(<[^>]*\son[a-z]+\s*=)", std::regex::icase);
    EXPECT_FALSE(std::regex_search(html, handler));
    EXPECT_EQ(count(html, "javascript:"), 0u);
    EXPECT_EQ(count(html, "<style"), 0u);
}

TEST(LauncherPage, holds_its_texts_byte_for_byte) {
    // Each text stands exactly once in the file that is served at its path.
    const std::vector<std::pair<const char*, std::vector<const char*>>> files = {
        {"/index.html",
         {
             "<html lang=\"en\">",
             "<title>Talvane</title>",
             "<div id=\"mevoke-titlebar\"></div>",
             "<main data-state=\"connecting\">",
             "alt=\"Talvane\"",
             "<p class=\"wordmark\">Talvane</p>",
             ">Your people. Your place.</h1>",
             ">Connecting to Talvane\u2026</p>",
             ">Try again</button>",
             ">Open Talvane</a>",
             "<span>Close the window to keep Talvane in your tray.</span>",
             "<span>Choose Quit Talvane in the tray menu to exit.</span>",
         }},
        {"/bootstrap.js",
         {
             "\"Let\u2019s get you reconnected.\"",
             "\"Could not reach Talvane. Check your connection and try again.\"",
             "\"Connected. Opening your conversations\u2026\"",
             "\"Connecting to Talvane\u2026\"",
             "\"Your people. Your place.\"",
         }},
    };
    for (const auto& [path, texts] : files) {
        const auto served = read_served(path);
        for (const char* text : texts) {
            EXPECT_EQ(count(served, text), 1u) << path << ": " << text;
        }
    }
}

TEST(LauncherPage, probes_site_a_then_site_b_and_links_to_site_a) {
    const auto script = read_served("/bootstrap.js");
    const auto a = script.find("\"" + kSiteA + "\"");
    const auto b = script.find("\"" + kSiteB + "\"");
    ASSERT_NE(a, std::string::npos) << kSiteA;
    ASSERT_NE(b, std::string::npos) << kSiteB;
    EXPECT_LT(a, b);
    EXPECT_NE(script.find("mode: \"no-cors\", cache: \"no-store\""), std::string::npos);
    EXPECT_NE(script.find("10000"), std::string::npos);
    EXPECT_NE(script.find("location.replace("), std::string::npos);

    const auto html = read_served("/index.html");
    EXPECT_EQ(count(html, "<a href=\"" + kSiteA + "/friends\">"), 1u);
    EXPECT_EQ(count(html, kSiteB), 0u);
}

}  // namespace
