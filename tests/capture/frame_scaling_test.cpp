#include "capture/frame_scaling.h"

#include "../support/case_printing.h"
#include "capture/yuv420_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace talvane::capture {
namespace {

struct FitCase {
    FrameSize frame;
    FrameSize limits;
    FrameSize expected;
};

void PrintTo(const FitCase& c, std::ostream* out) {
    *out << c.frame.width << "x" << c.frame.height << " in " << c.limits.width << "x" << c.limits.height;
}

class FitFrameSize : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitFrameSize, fits_the_frame_into_the_limits_without_enlarging_it) {
    const FitCase& c = GetParam();
    EXPECT_EQ(fit_frame_size(c.frame.width, c.frame.height, c.limits.width, c.limits.height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, FitFrameSize,
                         ::testing::Values(FitCase{{1920, 1080}, {854, 480}, {853, 480}},
                                           FitCase{{1920, 1080}, {1280, 720}, {1280, 720}},
                                           FitCase{{1366, 768}, {1280, 720}, {1280, 719}},
                                           FitCase{{2560, 1440}, {854, 480}, {853, 480}},
                                           FitCase{{1920, 1200}, {1280, 720}, {1152, 720}},
                                           FitCase{{3440, 1440}, {1280, 720}, {1280, 535}},
                                           FitCase{{800, 600}, {1280, 720}, {800, 600}},
                                           FitCase{{854, 480}, {320, 180}, {320, 179}},
                                           FitCase{{16384, 16384}, {1280, 720}, {720, 720}},
                                           FitCase{{1, 1}, {854, 480}, {1, 1}},
                                           // A side that truncates to 0 is raised to 1.
                                           FitCase{{16384, 1}, {320, 180}, {320, 1}}),
                         test_support::NumberedCase{});

// The rule written out plainly, to check the scaler's precomputed columns against.
std::vector<std::uint8_t> reference_scale(const std::vector<std::uint8_t>& source, std::size_t pitch, FrameSize from,
                                          FrameSize to) {
    std::vector<std::uint8_t> out;
    for (std::uint64_t y = 0; y < to.height; ++y) {
        for (std::uint64_t x = 0; x < to.width; ++x) {
            const std::uint64_t sy = y * from.height / to.height;
            const std::uint64_t sx = x * from.width / to.width;
            for (int b = 0; b < 4; ++b) out.push_back(source[sy * pitch + sx * 4 + b]);
        }
    }
    return out;
}

// Every byte of the source different from its neighbours, with padding at the end of each row.
std::vector<std::uint8_t> numbered_pixels(FrameSize size, std::size_t pitch) {
    std::vector<std::uint8_t> pixels(pitch * size.height, 0xEE);
    for (std::size_t y = 0; y < size.height; ++y) {
        for (std::size_t i = 0; i < std::size_t{size.width} * 4; ++i) {
            pixels[y * pitch + i] = static_cast<std::uint8_t>((y * 31 + i * 7) & 0xFF);
        }
    }
    return pixels;
}

TEST(FrameScaler, samples_the_nearest_pixel_from_the_top_left_corner_for_each_size_it_is_given) {
    struct Step {
        FrameSize from;
        FrameSize to;
    };
    // One scaler across changing sizes, as one capture sees them: its column table must follow.
    const Step steps[] = {{{5, 3}, {3, 2}}, {{7, 3}, {3, 2}}, {{5, 4}, {2, 2}}, {{9, 9}, {9, 9}}, {{100, 37}, {41, 13}}};
    FrameScaler scaler;
    std::vector<std::uint8_t> out;
    for (const Step& step : steps) {
        const std::size_t pitch = std::size_t{step.from.width} * 4 + 12;
        const std::vector<std::uint8_t> source = numbered_pixels(step.from, pitch);
        scaler.scale(FramePixels{source.data(), pitch}, step.from, step.to, out);
        EXPECT_EQ(out, reference_scale(source, pitch, step.from, step.to))
            << step.from.width << "x" << step.from.height << " -> " << step.to.width << "x" << step.to.height;
    }
}

TEST(FrameScaler, keeps_the_first_column_and_row_of_the_source) {
    const FrameSize from{4, 2};
    const std::vector<std::uint8_t> source = numbered_pixels(from, 16);
    FrameScaler scaler;
    std::vector<std::uint8_t> out;
    scaler.scale(FramePixels{source.data(), 16}, from, FrameSize{1, 1}, out);
    EXPECT_EQ(out, std::vector<std::uint8_t>(source.begin(), source.begin() + 4));
}

// JPEG's YCbCr of one pixel, in doubles.
struct Ycc {
    double y, cb, cr;
};
Ycc ycc_of(const std::uint8_t* bgra) {
    const double b = bgra[0], g = bgra[1], r = bgra[2];
    return {0.299 * r + 0.587 * g + 0.114 * b, -0.168736 * r - 0.331264 * g + 0.5 * b + 128,
            0.5 * r - 0.418688 * g - 0.081312 * b + 128};
}

TEST(FrameScaler, converts_to_yuv420_what_the_bgra_path_samples_within_one_level) {
    // Even and odd output sizes, one pixel wide or high, and a padded source.
    const struct {
        FrameSize from;
        FrameSize to;
    } steps[] = {{{1920, 1080}, {1280, 720}}, {{7, 5}, {5, 3}}, {{100, 37}, {41, 13}}, {{9, 9}, {9, 9}},
                 {{3, 1}, {3, 1}}, {{1, 4}, {1, 3}}, {{1, 1}, {1, 1}}, {{1366, 768}, {1280, 719}}};
    FrameScaler scaler;
    Yuv420Planes planes;
    std::vector<std::uint8_t> bgra;
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.from.width << "x" << step.from.height << " -> " << step.to.width
                                          << "x" << step.to.height);
        const std::size_t pitch = std::size_t{step.from.width} * 4 + 12;
        const std::vector<std::uint8_t> source = numbered_pixels(step.from, pitch);
        scaler.scale_to_yuv420(FramePixels{source.data(), pitch}, step.from, step.to, planes);
        scaler.scale(FramePixels{source.data(), pitch}, step.from, step.to, bgra);

        const std::uint32_t even_width = (step.to.width + 1) / 2 * 2;
        const std::uint32_t even_height = (step.to.height + 1) / 2 * 2;
        ASSERT_EQ(planes.size, step.to);
        ASSERT_EQ(planes.luma_stride, even_width);
        ASSERT_EQ(planes.chroma_stride, even_width / 2);
        ASSERT_EQ(planes.luma.size(), std::size_t{even_width} * even_height);
        ASSERT_EQ(planes.cb.size(), std::size_t{even_width / 2} * (even_height / 2));
        ASSERT_EQ(planes.cr.size(), planes.cb.size());

        // The added column and row repeat the last ones, as the encoder expects of its input.
        const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
            x = std::min(x, step.to.width - 1);
            y = std::min(y, step.to.height - 1);
            return bgra.data() + (std::size_t{y} * step.to.width + x) * 4;
        };
        int worst = 0;
        for (std::uint32_t y = 0; y < even_height; ++y) {
            for (std::uint32_t x = 0; x < even_width; ++x) {
                const double expected = ycc_of(pixel(x, y)).y;
                worst = std::max(worst, static_cast<int>(std::ceil(std::abs(planes.luma[y * even_width + x] - expected) - 0.5)));
            }
        }
        for (std::uint32_t y = 0; y < even_height / 2; ++y) {
            for (std::uint32_t x = 0; x < even_width / 2; ++x) {
                double cb = 0, cr = 0;
                for (const auto& [dx, dy] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}}) {
                    const Ycc ycc = ycc_of(pixel(2 * x + dx, 2 * y + dy));
                    cb += ycc.cb / 4;
                    cr += ycc.cr / 4;
                }
                const std::size_t at = std::size_t{y} * (even_width / 2) + x;
                worst = std::max(worst, static_cast<int>(std::ceil(std::abs(planes.cb[at] - cb) - 0.5)));
                worst = std::max(worst, static_cast<int>(std::ceil(std::abs(planes.cr[at] - cr) - 0.5)));
            }
        }
        // Rounded to nearest in fixed point: never more than one level from the exact value.
        EXPECT_LE(worst, 1);
    }
}

TEST(FrameScaler, reaches_both_ends_of_every_plane_on_black_and_white) {
    const FrameSize size{4, 2};
    for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{255}}) {
        const std::vector<std::uint8_t> source(16 * 2, level);
        FrameScaler scaler;
        Yuv420Planes planes;
        scaler.scale_to_yuv420(FramePixels{source.data(), 16}, size, size, planes);
        EXPECT_EQ(planes.luma, std::vector<std::uint8_t>(8, level));
        EXPECT_EQ(planes.cb, std::vector<std::uint8_t>(2, 128));
        EXPECT_EQ(planes.cr, std::vector<std::uint8_t>(2, 128));
    }
}

// The planes any scale gives: the BGRA path's pixels, the odd column and row repeated, converted
// row pair by row pair over contiguous pixels.
Yuv420Planes generic_planes(const FramePixels& source, FrameSize from, FrameSize to) {
    FrameScaler scaler;
    std::vector<std::uint8_t> bgra;
    scaler.scale(source, from, to, bgra);
    const std::uint32_t pairs_across = (to.width + 1) / 2;
    const std::uint32_t pairs_down = (to.height + 1) / 2;
    Yuv420Planes planes;
    planes.lay_out(to);
    std::vector<std::uint32_t> rows(std::size_t{pairs_across} * 4);
    for (std::uint32_t j = 0; j < pairs_down; ++j) {
        for (std::uint32_t x = 0; x < pairs_across * 2; ++x) {
            for (std::uint32_t dy = 0; dy < 2; ++dy) {
                const std::uint32_t y = std::min(2 * j + dy, to.height - 1);
                std::memcpy(&rows[dy * pairs_across * 2 + x], &bgra[(std::size_t{y} * to.width + std::min(x, to.width - 1)) * 4], 4);
            }
        }
        std::uint8_t* luma = planes.luma.data() + std::size_t{j} * 2 * planes.luma_stride;
        convert_row_pair(rows.data(), rows.data() + pairs_across * 2,
                         Yuv420RowPair{luma, luma + planes.luma_stride, planes.cb.data() + std::size_t{j} * pairs_across,
                                       planes.cr.data() + std::size_t{j} * pairs_across},
                         pairs_across);
    }
    return planes;
}

TEST(FrameScaler, reads_a_3_to_2_scale_in_place_with_the_same_bytes_as_any_other_scale) {
    // Widths whose pairs fill whole wide blocks, narrow ones and single pairs after them, at
    // heights of one row pair and more; each frame ends exactly where its buffer does, so that a
    // read past the last pixel the scale samples is caught by the address sanitizer.
    const FrameSize outputs[] = {{2, 2},   {4, 2},    {6, 4},   {8, 6},    {10, 2},     {14, 8},    {16, 4},
                                 {24, 10}, {30, 2},   {32, 6},  {46, 12},  {64, 2},     {98, 20},   {1280, 720}};
    std::mt19937 random(7);
    FrameScaler scaler;
    Yuv420Planes planes;
    for (const FrameSize to : outputs) {
        for (const std::size_t padding : {std::size_t{0}, std::size_t{20}}) {
            const FrameSize from{to.width / 2 * 3, to.height / 2 * 3};
            SCOPED_TRACE(::testing::Message() << from.width << "x" << from.height << " -> " << to.width << "x"
                                              << to.height << ", padding " << padding);
            const std::size_t pitch = std::size_t{from.width} * 4 + padding;
            std::vector<std::uint8_t> source(pitch * (from.height - 1) + std::size_t{from.width} * 4);
            for (std::uint8_t& byte : source) byte = static_cast<std::uint8_t>(random());
            const FramePixels pixels{source.data(), pitch};
            scaler.scale_to_yuv420(pixels, from, to, planes);
            const Yuv420Planes expected = generic_planes(pixels, from, to);
            ASSERT_EQ(planes.size, expected.size);
            ASSERT_EQ(planes.luma_stride, expected.luma_stride);
            ASSERT_EQ(planes.chroma_stride, expected.chroma_stride);
            EXPECT_EQ(planes.luma, expected.luma);
            EXPECT_EQ(planes.cb, expected.cb);
            EXPECT_EQ(planes.cr, expected.cr);
        }
    }
}

TEST(FrameScaler, converts_solid_colours_within_one_level_at_every_scale) {
    const struct {
        std::uint8_t r, g, b;
    } colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0},
                   {88, 101, 242}, {255, 128, 0}, {128, 128, 128}, {1, 254, 127}};
    const struct {
        FrameSize from;
        FrameSize to;
    } scales[] = {{{1920, 1080}, {1280, 720}}, {{1920, 1080}, {853, 480}}, {{33, 9}, {22, 6}}, {{7, 5}, {7, 5}}, {{5, 3}, {3, 1}}};
    FrameScaler scaler;
    Yuv420Planes planes;
    for (const auto& colour : colours) {
        for (const auto& scale : scales) {
            SCOPED_TRACE(::testing::Message() << int{colour.r} << "," << int{colour.g} << "," << int{colour.b} << " at "
                                              << scale.from.width << "x" << scale.from.height << " -> "
                                              << scale.to.width << "x" << scale.to.height);
            std::vector<std::uint8_t> source(std::size_t{scale.from.width} * scale.from.height * 4);
            for (std::size_t i = 0; i < source.size(); i += 4) {
                source[i] = colour.b;
                source[i + 1] = colour.g;
                source[i + 2] = colour.r;
                source[i + 3] = 0xFF;
            }
            scaler.scale_to_yuv420(FramePixels{source.data(), std::size_t{scale.from.width} * 4}, scale.from, scale.to,
                                   planes);
            const Ycc exact = ycc_of(source.data());
            const auto near = [](std::uint8_t level, double value) { return std::abs(level - value) <= 1.0; };
            EXPECT_TRUE(std::all_of(planes.luma.begin(), planes.luma.end(), [&](std::uint8_t v) { return near(v, exact.y); }));
            EXPECT_TRUE(std::all_of(planes.cb.begin(), planes.cb.end(), [&](std::uint8_t v) { return near(v, exact.cb); }));
            EXPECT_TRUE(std::all_of(planes.cr.begin(), planes.cr.end(), [&](std::uint8_t v) { return near(v, exact.cr); }));
        }
    }
}

}  // namespace
}  // namespace talvane::capture
