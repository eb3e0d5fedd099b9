#pragma once
// The colour conversion of the capture frames' scaler, one pair of output rows at a time: BGRX
// pixels into JPEG's full-range BT.601 YCbCr 4:2:0, in fixed point (libjpeg's coefficients to 15
// bits), rounded to nearest. SSE2 where the target has it (every x86-64), the same arithmetic in
// plain C++ elsewhere and for the ends of rows, so both give the same bytes. Any thread may call.

#include <cstddef>
#include <cstdint>

namespace talvane::capture {

// Where one pair of output rows goes: two rows of luma and one row of each chroma plane.
struct Yuv420RowPair {
    std::uint8_t* upper_luma = nullptr;
    std::uint8_t* lower_luma = nullptr;
    std::uint8_t* cb = nullptr;
    std::uint8_t* cr = nullptr;
};

// Converts 2 * `pairs` pixels of each row, 32-bit BGRX words (blue in the low byte): the luma of
// every pixel, and chroma sample i from the mean of pixels 2i and 2i + 1 of both rows.
void convert_row_pair(const std::uint32_t* upper, const std::uint32_t* lower, const Yuv420RowPair& out,
                      std::size_t pairs);

// The same for a scale of exactly 3 to 2 by nearest neighbour, straight from two source rows of
// BGRX pixels: output pixels 2i and 2i + 1 are source pixels 3i and 3i + 1, so pair i reads 8 bytes
// at byte 12i of each row. Each row holds at least 3 * `pairs` pixels.
void convert_row_pair_3_to_2(const std::uint8_t* upper, const std::uint8_t* lower, const Yuv420RowPair& out,
                             std::size_t pairs);

}  // namespace talvane::capture
