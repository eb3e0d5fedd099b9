#pragma once
// The per-row colour conversion of the capture frames' scaler: rows of gathered BGRX pixels into
// JPEG's full-range BT.601 YCbCr, in fixed point (libjpeg's coefficients to 15 bits), with SSE2
// multiply-adds where the target has them (every x86-64) and the same arithmetic in plain C
// elsewhere and for the ends of rows. Any thread may call.

#include <cstddef>
#include <cstdint>

namespace talvane::capture {

// The luma of `count` pixels, each a 32-bit BGRX word (blue in the low byte), rounded to nearest.
void convert_luma_row(const std::uint32_t* pixels, std::uint8_t* luma, std::size_t count);

// One row of 4:2:0 chroma: sample i from the mean of pixels 2i and 2i + 1 of both rows, rounded
// to nearest. Each row holds 2 * `pairs` pixels.
void convert_chroma_row(const std::uint32_t* upper, const std::uint32_t* lower, std::uint8_t* cb, std::uint8_t* cr,
                        std::size_t pairs);

}  // namespace talvane::capture
