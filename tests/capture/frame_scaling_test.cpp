#include "capture/frame_scaling.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace talvane::capture {
namespace {

struct FitCase {
    FrameSize frame;
    FrameSize limits;
    FrameSize expected;
};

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
                                           FitCase{{16384, 1}, {320, 180}, {320, 1}}));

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

}  // namespace
}  // namespace talvane::capture
