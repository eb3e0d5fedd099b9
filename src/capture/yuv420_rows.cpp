#include "capture/yuv420_rows.h"

// The loops below are written for the auto-vectoriser: contiguous words in, bytes out, no
// branches. On x86-64 each also gets an AVX2 clone, picked when the program loads.
#if defined(__x86_64__) && defined(__GNUC__)
#define TALVANE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TALVANE_VECTOR_CLONES
#endif

namespace talvane::capture {
namespace {

// libjpeg's RGB to YCbCr coefficients, scaled by 2^16.
constexpr std::int32_t kYr = 19595, kYg = 38470, kYb = 7471;
constexpr std::int32_t kCbR = -11059, kCbG = -21709, kCbB = 32768;
constexpr std::int32_t kCrR = 32768, kCrG = -27439, kCrB = -5329;

constexpr std::int32_t blue_of(std::uint32_t pixel) { return static_cast<std::int32_t>(pixel & 0xFF); }
constexpr std::int32_t green_of(std::uint32_t pixel) { return static_cast<std::int32_t>((pixel >> 8) & 0xFF); }
constexpr std::int32_t red_of(std::uint32_t pixel) { return static_cast<std::int32_t>((pixel >> 16) & 0xFF); }

// A chroma sample from the sums of four pixels' channels. The coefficients of each row total
// zero, so centred on 128 the value lies in 0..255; scaled by 2^18 (2^16 for the coefficients,
// 4 for the mean) and rounded as libjpeg rounds chroma.
constexpr std::uint8_t chroma_of(std::int32_t red, std::int32_t green, std::int32_t blue, std::int32_t to_red,
                                 std::int32_t to_green, std::int32_t to_blue) {
    return static_cast<std::uint8_t>((to_red * red + to_green * green + to_blue * blue + (128 << 18) + (1 << 17) - 1) >> 18);
}

}  // namespace

TALVANE_VECTOR_CLONES
void convert_luma_row(const std::uint32_t* __restrict pixels, std::uint8_t* __restrict luma, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint32_t p = pixels[x];
        luma[x] = static_cast<std::uint8_t>((kYr * red_of(p) + kYg * green_of(p) + kYb * blue_of(p) + (1 << 15)) >> 16);
    }
}

TALVANE_VECTOR_CLONES
void convert_chroma_row(const std::uint32_t* __restrict upper, const std::uint32_t* __restrict lower,
                        std::uint8_t* __restrict cb, std::uint8_t* __restrict cr, std::size_t pairs) {
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::uint32_t a = upper[2 * i], b = upper[2 * i + 1], c = lower[2 * i], d = lower[2 * i + 1];
        const std::int32_t blue = blue_of(a) + blue_of(b) + blue_of(c) + blue_of(d);
        const std::int32_t green = green_of(a) + green_of(b) + green_of(c) + green_of(d);
        const std::int32_t red = red_of(a) + red_of(b) + red_of(c) + red_of(d);
        cb[i] = chroma_of(red, green, blue, kCbR, kCbG, kCbB);
        cr[i] = chroma_of(red, green, blue, kCrR, kCrG, kCrB);
    }
}

}  // namespace talvane::capture
