#include "context/window_icon.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "context/embedded_icon.h"
#include "context/icon_file.h"
#include "context/png_decode.h"

namespace talvane::context {
namespace {

std::vector<std::uint8_t> embedded_copy() {
    const auto bytes = embedded::app_icon_file();
    return {bytes.begin(), bytes.end()};
}

Rgba pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const auto* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(EmbeddedAppIcon, holds_six_png_frames_of_16_to_256_pixels_that_decode_to_their_sizes) {
    auto frames = parse_icon_file(embedded::app_icon_file());
    ASSERT_TRUE(frames.ok()) << frames.error();
    std::vector<std::uint32_t> sizes;
    for (const auto& frame : *frames) {
        EXPECT_EQ(frame.width, frame.height);
        sizes.push_back(frame.width);
        const auto image = decode_png(frame.image);
        ASSERT_TRUE(image) << frame.width;
        EXPECT_EQ(image->width, frame.width);
        EXPECT_EQ(image->height, frame.height);
    }
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));
}

TEST(EmbeddedAppIcon, shows_the_purple_face_on_the_dark_rounded_square) {
    const auto icon = load_default_window_icon(256, 256);
    ASSERT_TRUE(icon);
    EXPECT_EQ(pixel(*icon, 0, 0).alpha, 0) << "rounded corner";
    EXPECT_EQ(pixel(*icon, 20, 128), (Rgba{0x22, 0x23, 0x29, 0xFF})) << "square";
    EXPECT_EQ(pixel(*icon, 128, 100), (Rgba{0x75, 0x63, 0xD3, 0xFF})) << "face";
}

TEST(DefaultWindowIcon, loads_at_the_large_icon_metric_with_0_or_less_counting_as_32) {
    struct Case {
        int metric_width;
        int metric_height;
        std::uint32_t width;
        std::uint32_t height;
    };
    const Case cases[] = {
        {0, 0, 32, 32},    {-1, -7, 32, 32},  {32, 32, 32, 32}, {48, 48, 48, 48},
        {16, 16, 16, 16},  {256, 256, 256, 256},
        {40, 40, 40, 40},    // no such frame: the 48 one scaled down
        {300, 300, 300, 300},  // larger than every frame: the 256 one scaled up
        {0, 48, 32, 48},
    };
    for (const auto& c : cases) {
        const auto icon = load_default_window_icon(c.metric_width, c.metric_height);
        ASSERT_TRUE(icon) << c.metric_width << "x" << c.metric_height;
        EXPECT_EQ(icon->width, c.width) << c.metric_width << "x" << c.metric_height;
        EXPECT_EQ(icon->height, c.height) << c.metric_width << "x" << c.metric_height;
        EXPECT_EQ(icon->pixels.size(), std::size_t{c.width} * c.height * 4);
    }
}

// A solid-colour PNG, so that the frame an icon was taken from shows in its pixels.
std::vector<std::uint8_t> solid_png(std::uint32_t side, Rgba colour) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = side;
    image.height = side;
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t i = 0; i < side * side; ++i) {
        pixels.insert(pixels.end(), {colour.red, colour.green, colour.blue, colour.alpha});
    }
    png_alloc_size_t size = 0;
    EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr), 0);
    std::vector<std::uint8_t> bytes(size);
    EXPECT_NE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr), 0);
    bytes.resize(size);
    return bytes;
}

std::vector<std::uint8_t> icon_file(const std::vector<std::pair<std::uint32_t, Rgba>>& frames) {
    std::vector<std::vector<std::uint8_t>> images;
    for (const auto& [side, colour] : frames) images.push_back(solid_png(side, colour));
    const auto put16 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto put32 = [&](std::vector<std::uint8_t>& out, std::uint32_t v) {
        put16(out, v & 0xFFFF);
        put16(out, v >> 16);
    };
    std::vector<std::uint8_t> file;
    put16(file, 0);
    put16(file, 1);
    put16(file, static_cast<std::uint32_t>(frames.size()));
    auto offset = static_cast<std::uint32_t>(6 + 16 * frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto side = static_cast<std::uint8_t>(frames[i].first % 256);
        file.insert(file.end(), {side, side, 0, 0});
        put16(file, 1);
        put16(file, 32);
        put32(file, static_cast<std::uint32_t>(images[i].size()));
        put32(file, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());
    return file;
}

TEST(WindowIcon, takes_the_exact_frame_else_the_smallest_larger_else_the_largest) {
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    // Directory order is not size order.
    const auto file = icon_file({{256, blue}, {16, red}, {48, green}});
    struct Case {
        int metric;
        Rgba colour;
    };
    const Case cases[] = {
        {16, red}, {8, red}, {0, green}, {20, green}, {48, green}, {49, blue}, {256, blue}, {400, blue},
    };
    for (const auto& c : cases) {
        const auto icon = load_window_icon(file, c.metric, c.metric);
        ASSERT_TRUE(icon) << c.metric;
        const auto side = static_cast<std::uint32_t>(c.metric > 0 ? c.metric : 32);
        EXPECT_EQ(icon->width, side);
        EXPECT_EQ(pixel(*icon, side / 2, side / 2), c.colour) << c.metric;
    }
}

TEST(WindowIcon, is_absent_when_the_icon_file_or_its_frame_does_not_decode) {
    auto broken_frame = embedded_copy();
    auto frames = parse_icon_file(broken_frame);
    ASSERT_TRUE(frames.ok());
    // Damage the 32 frame's PNG header; the other frames still load.
    for (const auto& frame : *frames) {
        if (frame.width == 32) {
            const auto at = static_cast<std::size_t>(frame.image.data() - broken_frame.data());
            broken_frame[at + 1] = 'X';
        }
    }
    EXPECT_FALSE(load_window_icon(broken_frame, 0, 0));
    EXPECT_TRUE(load_window_icon(broken_frame, 48, 48));

    EXPECT_FALSE(load_window_icon({}, 0, 0));
    const std::vector<std::uint8_t> not_an_icon = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_FALSE(load_window_icon(not_an_icon, 0, 0));
}

TEST(WindowIconFrames, are_every_frame_of_the_application_icon_at_its_size_the_trays_picture_among_them) {
    const auto frames = load_application_icon_frames();
    std::vector<std::uint32_t> sizes;
    for (const auto& frame : frames) {
        EXPECT_EQ(frame.width, frame.height);
        EXPECT_EQ(frame.pixels.size(), std::size_t{frame.width} * frame.height * 4);
        sizes.push_back(frame.width);
    }
    ASSERT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));
    const auto tray = load_default_window_icon(0, 0);
    ASSERT_TRUE(tray);
    EXPECT_EQ(frames[2].pixels, tray->pixels) << "the 32-pixel frame is the tray's icon";
    EXPECT_EQ(pixel(frames[5], 128, 100), (Rgba{0x75, 0x63, 0xD3, 0xFF})) << "face";
}

TEST(WindowIconFrames, leave_out_frames_that_do_not_decode_and_are_none_for_a_file_that_does_not_parse) {
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
    auto file = icon_file({{48, green}, {16, red}});
    auto frames = load_window_icon_frames(file);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(pixel(frames[0], 10, 10), green);
    EXPECT_EQ(frames[1].width, 16u);
    // Damage the first frame's PNG signature (it starts after the 6 + 2 * 16 bytes of directory).
    file[6 + 2 * 16 + 1] = 'X';
    frames = load_window_icon_frames(file);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(pixel(frames[0], 8, 8), red);

    EXPECT_TRUE(load_window_icon_frames({}).empty());
}

TEST(IconFile, refuses_headers_and_directories_that_do_not_fit_the_file) {
    auto valid = embedded_copy();
    ASSERT_TRUE(parse_icon_file(valid).ok());

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const auto with = [&valid](std::size_t at, std::uint8_t value) {
        auto bytes = valid;
        bytes[at] = value;
        return bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"short header", {0, 0, 1, 0, 1}},
        {"cursor type", with(2, 2)},
        {"reserved set", with(0, 1)},
        {"no frames", {0, 0, 1, 0, 0, 0}},
        {"directory longer than the file", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 6 + 16 * 5)},
        {"frame past the end", std::vector<std::uint8_t>(valid.begin(), valid.end() - 1)},
        {"frame offset past the end", with(6 + 12 + 3, 0x7F)},
        {"empty frame", [&] {
             auto bytes = valid;
             for (int i = 0; i < 4; ++i) bytes[6 + 8 + i] = 0;
             return bytes;
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parse_icon_file(c.bytes).ok()) << c.what;
    }
}

TEST(ScaleRgba, averages_areas_without_darkening_next_to_transparent_pixels) {
    RgbaImage source{2, 2, {
        200, 40, 10, 255,  0, 0, 0, 0,
        200, 40, 10, 255,  0, 0, 0, 0,
    }};
    const auto one = scale_rgba(source, 1, 1);
    EXPECT_EQ(pixel(one, 0, 0), (Rgba{200, 40, 10, 128}));

    RgbaImage uniform{3, 3, {}};
    for (int i = 0; i < 9; ++i) uniform.pixels.insert(uniform.pixels.end(), {0x75, 0x63, 0xD3, 0xFF});
    for (const auto size : {1u, 2u, 5u}) {
        const auto scaled = scale_rgba(uniform, size, size);
        for (std::uint32_t y = 0; y < size; ++y) {
            for (std::uint32_t x = 0; x < size; ++x) {
                EXPECT_EQ(pixel(scaled, x, y), (Rgba{0x75, 0x63, 0xD3, 0xFF})) << size;
            }
        }
    }
}

}  // namespace
}  // namespace talvane::context
