#include "capture/yuv420_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvane::capture {
namespace {

// libjpeg's RGB to YCbCr coefficients, scaled by 2^15 so that they fit the 16-bit lanes of a
// multiply-add; 32769 in all for luma, so white comes out 255.
constexpr std::int32_t kYr = 9798, kYg = 19235, kYb = 3736;
constexpr std::int32_t kCbR = -5529, kCbG = -10855, kCbB = 16384;
constexpr std::int32_t kCrR = 16384, kCrG = -13720, kCrB = -2664;
// Rounding to nearest; chroma, a sum of four pixels, is shifted two more and centred on 128 (the
// coefficients of each row total zero, so the result lies in 0..255).
constexpr std::int32_t kLumaShift = 15;
constexpr std::int32_t kChromaShift = 17;
constexpr std::int32_t kLumaBias = 1 << (kLumaShift - 1);
constexpr std::int32_t kChromaBias = (128 << kChromaShift) + (1 << (kChromaShift - 1)) - 1;

constexpr std::int32_t blue_of(std::uint32_t pixel) { return static_cast<std::int32_t>(pixel & 0xFF); }
constexpr std::int32_t green_of(std::uint32_t pixel) { return static_cast<std::int32_t>((pixel >> 8) & 0xFF); }
constexpr std::int32_t red_of(std::uint32_t pixel) { return static_cast<std::int32_t>((pixel >> 16) & 0xFF); }

constexpr std::uint8_t luma_of(std::uint32_t p) {
    return static_cast<std::uint8_t>((kYr * red_of(p) + kYg * green_of(p) + kYb * blue_of(p) + kLumaBias) >> kLumaShift);
}

#if defined(__SSE2__)
// Sums each pair of neighbouring 32-bit lanes of two multiply-add results: four values.
inline __m128i add_lane_pairs(__m128i a, __m128i b) {
    const __m128 fa = _mm_castsi128_ps(a);
    const __m128 fb = _mm_castsi128_ps(b);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Four pixels' weighted sums: the pixels as 16-bit B, G, R, X lanes (two pixels a register).
inline __m128i weigh(__m128i first_two, __m128i last_two, __m128i weights, __m128i bias, int shift) {
    const __m128i sums = add_lane_pairs(_mm_madd_epi16(first_two, weights), _mm_madd_epi16(last_two, weights));
    return _mm_sra_epi32(_mm_add_epi32(sums, bias), _mm_cvtsi32_si128(shift));
}
#endif

}  // namespace

void convert_luma_row(const std::uint32_t* pixels, std::uint8_t* luma, std::size_t count) {
    std::size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi16(kYb, kYg, kYr, 0, kYb, kYg, kYr, 0);
    const __m128i bias = _mm_set1_epi32(kLumaBias);
    for (; x + 8 <= count; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x + 4));
        const __m128i first = weigh(_mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero), weights, bias, kLumaShift);
        const __m128i second = weigh(_mm_unpacklo_epi8(b, zero), _mm_unpackhi_epi8(b, zero), weights, bias, kLumaShift);
        const __m128i words = _mm_packs_epi32(first, second);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(luma + x), _mm_packus_epi16(words, words));
    }
#endif
    for (; x < count; ++x) luma[x] = luma_of(pixels[x]);
}

void convert_chroma_row(const std::uint32_t* upper, const std::uint32_t* lower, std::uint8_t* cb, std::uint8_t* cr,
                        std::size_t pairs) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i to_cb = _mm_setr_epi16(kCbB, kCbG, kCbR, 0, kCbB, kCbG, kCbR, 0);
    const __m128i to_cr = _mm_setr_epi16(kCrB, kCrG, kCrR, 0, kCrB, kCrG, kCrR, 0);
    const __m128i bias = _mm_set1_epi32(kChromaBias);
    // Two pixels of each row as 16-bit lanes, summed down the column and then across: the four
    // channel sums of one pair, in the low half.
    const auto pair_sums = [&](__m128i top, __m128i bottom) {
        const __m128i column = _mm_add_epi16(top, bottom);
        return _mm_add_epi16(column, _mm_srli_si128(column, 8));
    };
    for (; i + 4 <= pairs; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 2 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 2 * i + 4));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 2 * i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 2 * i + 4));
        const __m128i pair0 = pair_sums(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i pair1 = pair_sums(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(c, zero));
        const __m128i pair2 = pair_sums(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(d, zero));
        const __m128i pair3 = pair_sums(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(d, zero));
        const __m128i pairs01 = _mm_unpacklo_epi64(pair0, pair1);
        const __m128i pairs23 = _mm_unpacklo_epi64(pair2, pair3);
        const __m128i blue_diff = weigh(pairs01, pairs23, to_cb, bias, kChromaShift);
        const __m128i red_diff = weigh(pairs01, pairs23, to_cr, bias, kChromaShift);
        const __m128i words = _mm_packs_epi32(blue_diff, red_diff);
        const __m128i bytes = _mm_packus_epi16(words, words);
        const int low = _mm_cvtsi128_si32(bytes);
        const int high = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
        for (int k = 0; k < 4; ++k) {
            cb[i + k] = static_cast<std::uint8_t>(low >> (8 * k));
            cr[i + k] = static_cast<std::uint8_t>(high >> (8 * k));
        }
    }
#endif
    for (; i < pairs; ++i) {
        const std::uint32_t a = upper[2 * i], b = upper[2 * i + 1], c = lower[2 * i], d = lower[2 * i + 1];
        const std::int32_t blue = blue_of(a) + blue_of(b) + blue_of(c) + blue_of(d);
        const std::int32_t green = green_of(a) + green_of(b) + green_of(c) + green_of(d);
        const std::int32_t red = red_of(a) + red_of(b) + red_of(c) + red_of(d);
        cb[i] = static_cast<std::uint8_t>((kCbR * red + kCbG * green + kCbB * blue + kChromaBias) >> kChromaShift);
        cr[i] = static_cast<std::uint8_t>((kCrR * red + kCrG * green + kCrB * blue + kChromaBias) >> kChromaShift);
    }
}

}  // namespace talvane::capture
