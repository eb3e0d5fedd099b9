#include "capture/yuv420_rows.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

// Built twice: against the library, which takes the widest vectors the processor has, and as a
// twin whose rows are converted with SSE2 and plain C++ only (YUV420_ROWS_SUITE names its cases).
#ifndef YUV420_ROWS_SUITE
#define YUV420_ROWS_SUITE Yuv420Rows
#endif

namespace talvane::capture {
namespace {

struct Planes {
    explicit Planes(std::size_t pairs) : upper(2 * pairs), lower(2 * pairs), cb(pairs), cr(pairs) {}
    Yuv420RowPair row_pair() { return {upper.data(), lower.data(), cb.data(), cr.data()}; }
    std::vector<std::uint8_t> upper, lower, cb, cr;
};

void expect_same_bytes(const Planes& actual, const Planes& expected) {
    EXPECT_EQ(actual.upper, expected.upper);
    EXPECT_EQ(actual.lower, expected.lower);
    EXPECT_EQ(actual.cb, expected.cb);
    EXPECT_EQ(actual.cr, expected.cr);
}

double luma_of(std::uint32_t p) {
    return 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
}

TEST(YUV420_ROWS_SUITE, the_3_to_2_rows_match_the_gathered_rows_and_the_exact_conversion) {
    std::mt19937 random(11);
    // Every count of pairs up to past two of the widest blocks, so that each block width and each
    // tail length is taken; the source rows end exactly at their last pixel.
    for (std::size_t pairs = 1; pairs <= 40; ++pairs) {
        SCOPED_TRACE(pairs);
        const std::size_t source_pixels = 3 * pairs;
        const auto upper = std::make_unique<std::uint8_t[]>(source_pixels * 4);
        const auto lower = std::make_unique<std::uint8_t[]>(source_pixels * 4);
        for (std::size_t i = 0; i < source_pixels * 4; ++i) {
            upper[i] = static_cast<std::uint8_t>(random());
            lower[i] = static_cast<std::uint8_t>(random());
        }
        std::vector<std::uint32_t> gathered_upper(2 * pairs), gathered_lower(2 * pairs);
        for (std::size_t x = 0; x < 2 * pairs; ++x) {
            const std::size_t source_x = x * 3 / 2;
            std::memcpy(&gathered_upper[x], &upper[source_x * 4], 4);
            std::memcpy(&gathered_lower[x], &lower[source_x * 4], 4);
        }
        Planes in_place(pairs), gathered(pairs);
        convert_row_pair_3_to_2(upper.get(), lower.get(), in_place.row_pair(), pairs);
        convert_row_pair(gathered_upper.data(), gathered_lower.data(), gathered.row_pair(), pairs);
        expect_same_bytes(in_place, gathered);

        for (std::size_t x = 0; x < 2 * pairs; ++x) {
            EXPECT_LE(std::abs(gathered.upper[x] - luma_of(gathered_upper[x])), 1.0) << "column " << x;
            EXPECT_LE(std::abs(gathered.lower[x] - luma_of(gathered_lower[x])), 1.0) << "column " << x;
        }
        for (std::size_t i = 0; i < pairs; ++i) {
            double b = 0, g = 0, r = 0;
            for (const std::uint32_t p : {gathered_upper[2 * i], gathered_upper[2 * i + 1], gathered_lower[2 * i],
                                          gathered_lower[2 * i + 1]}) {
                b += (p & 0xFF) / 4.0;
                g += ((p >> 8) & 0xFF) / 4.0;
                r += ((p >> 16) & 0xFF) / 4.0;
            }
            EXPECT_LE(std::abs(gathered.cb[i] - (-0.168736 * r - 0.331264 * g + 0.5 * b + 128)), 1.0) << "pair " << i;
            EXPECT_LE(std::abs(gathered.cr[i] - (0.5 * r - 0.418688 * g - 0.081312 * b + 128)), 1.0) << "pair " << i;
        }
    }
}

TEST(YUV420_ROWS_SUITE, whole_rows_give_the_bytes_of_each_pair_converted_alone) {
    // A single pair is too narrow for any vector block, so it takes the plain C++ conversion; whole
    // rows take the vector kernels for all but their tails and must give the same bytes.
    std::mt19937 random(29);
    for (std::size_t pairs = 1; pairs <= 40; ++pairs) {
        SCOPED_TRACE(pairs);
        std::vector<std::uint32_t> upper(3 * pairs), lower(3 * pairs);
        for (std::size_t x = 0; x < 3 * pairs; ++x) {
            upper[x] = static_cast<std::uint32_t>(random());
            lower[x] = static_cast<std::uint32_t>(random());
        }
        const auto* upper_bytes = reinterpret_cast<const std::uint8_t*>(upper.data());
        const auto* lower_bytes = reinterpret_cast<const std::uint8_t*>(lower.data());
        Planes whole(pairs), whole_3_to_2(pairs), alone(pairs), alone_3_to_2(pairs);
        convert_row_pair(upper.data(), lower.data(), whole.row_pair(), pairs);
        convert_row_pair_3_to_2(upper_bytes, lower_bytes, whole_3_to_2.row_pair(), pairs);
        for (std::size_t i = 0; i < pairs; ++i) {
            const auto one = [i](Planes& planes) {
                return Yuv420RowPair{&planes.upper[2 * i], &planes.lower[2 * i], &planes.cb[i], &planes.cr[i]};
            };
            convert_row_pair(&upper[2 * i], &lower[2 * i], one(alone), 1);
            convert_row_pair_3_to_2(upper_bytes + 12 * i, lower_bytes + 12 * i, one(alone_3_to_2), 1);
        }
        expect_same_bytes(whole, alone);
        expect_same_bytes(whole_3_to_2, alone_3_to_2);
    }
}

}  // namespace
}  // namespace talvane::capture
