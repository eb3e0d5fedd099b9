#include "capture/yuv420_rows.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(TALVANE_YUV420_ROWS_SSE2_ONLY)
#include <immintrin.h>
#endif

namespace talvane::capture {
namespace {

// The words put blue in the low byte only where the byte order does.
static_assert(std::endian::native == std::endian::little);

// libjpeg's RGB to YCbCr coefficients, scaled by 2^15 so that they fit the 16-bit lanes of a
// multiply-add; 32769 in all for luma, so white comes out 255.
constexpr std::int32_t kYr = 9798, kYg = 19235, kYb = 3736;
constexpr std::int32_t kCbR = -5529, kCbG = -10855, kCbB = 16384;
constexpr std::int32_t kCrR = 16384, kCrG = -13720, kCrB = -2664;
// Rounding to nearest; chroma, a sum of four pixels, is shifted two more and centred on 128 (the
// coefficients of each row total zero, so the result lies in 0..255).
constexpr int kLumaShift = 15;
constexpr int kChromaShift = 17;
constexpr std::int32_t kLumaBias = 1 << (kLumaShift - 1);
constexpr std::int32_t kChromaBias = (128 << kChromaShift) + (1 << (kChromaShift - 1)) - 1;

constexpr std::int32_t blue_of(std::uint32_t pixel) { return static_cast<std::int32_t>(pixel & 0xFF); }
constexpr std::int32_t green_of(std::uint32_t pixel) { return static_cast<std::int32_t>((pixel >> 8) & 0xFF); }
constexpr std::int32_t red_of(std::uint32_t pixel) { return static_cast<std::int32_t>((pixel >> 16) & 0xFF); }

constexpr std::uint8_t luma_of(std::uint32_t p) {
    return static_cast<std::uint8_t>((kYr * red_of(p) + kYg * green_of(p) + kYb * blue_of(p) + kLumaBias) >> kLumaShift);
}

std::uint32_t word_at(const std::uint8_t* bytes) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, 4);
    return word;
}

// Pair i of a row pair: a and b from the upper row, c and d below them.
void convert_pair(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, const Yuv420RowPair& out,
                  std::size_t i) {
    out.upper_luma[2 * i] = luma_of(a);
    out.upper_luma[2 * i + 1] = luma_of(b);
    out.lower_luma[2 * i] = luma_of(c);
    out.lower_luma[2 * i + 1] = luma_of(d);
    const std::int32_t blue = blue_of(a) + blue_of(b) + blue_of(c) + blue_of(d);
    const std::int32_t green = green_of(a) + green_of(b) + green_of(c) + green_of(d);
    const std::int32_t red = red_of(a) + red_of(b) + red_of(c) + red_of(d);
    out.cb[i] = static_cast<std::uint8_t>((kCbR * red + kCbG * green + kCbB * blue + kChromaBias) >> kChromaShift);
    out.cr[i] = static_cast<std::uint8_t>((kCrR * red + kCrG * green + kCrB * blue + kChromaBias) >> kChromaShift);
}

#if defined(__SSE2__)
// Four pixels a register. Each pixel's 32-bit lane is split into two registers of 16-bit halves,
// blue and red (masked in place) and green and the unused byte (shifted down and masked), so that
// one multiply-add of each and a sum give a pixel's weighted sum with no shuffle across pixels.
struct Sse2Weights {
    __m128i low_bytes = _mm_set1_epi32(0x00FF00FF);
    __m128i luma_blue_red = _mm_setr_epi16(kYb, kYr, kYb, kYr, kYb, kYr, kYb, kYr);
    __m128i luma_green = _mm_setr_epi16(kYg, 0, kYg, 0, kYg, 0, kYg, 0);
    __m128i cb_blue_red = _mm_setr_epi16(kCbB, kCbR, kCbB, kCbR, kCbB, kCbR, kCbB, kCbR);
    __m128i cb_green = _mm_setr_epi16(kCbG, 0, kCbG, 0, kCbG, 0, kCbG, 0);
    __m128i cr_blue_red = _mm_setr_epi16(kCrB, kCrR, kCrB, kCrR, kCrB, kCrR, kCrB, kCrR);
    __m128i cr_green = _mm_setr_epi16(kCrG, 0, kCrG, 0, kCrG, 0, kCrG, 0);
    __m128i luma_bias = _mm_set1_epi32(kLumaBias);
    __m128i chroma_bias = _mm_set1_epi32(kChromaBias);
};

struct SplitPixels {
    __m128i blue_red;
    __m128i green;
};

inline SplitPixels split(__m128i pixels, const Sse2Weights& w) {
    return {_mm_and_si128(pixels, w.low_bytes), _mm_and_si128(_mm_srli_epi32(pixels, 8), w.low_bytes)};
}

inline __m128i weigh(const SplitPixels& p, __m128i blue_red, __m128i green, __m128i bias, int shift) {
    const __m128i sums = _mm_add_epi32(_mm_madd_epi16(p.blue_red, blue_red), _mm_madd_epi16(p.green, green));
    return _mm_srai_epi32(_mm_add_epi32(sums, bias), shift);
}

// Sums each pair of neighbouring pixels' 16-bit channels: pairs 0 and 1 from `first`, 2 and 3
// from `second`.
inline __m128i pair_sums(__m128i first, __m128i second) {
    const __m128 a = _mm_castsi128_ps(first);
    const __m128 b = _mm_castsi128_ps(second);
    return _mm_add_epi16(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Pairs i to i + 3: the upper row's eight pixels in u0 and u1, the lower row's in l0 and l1.
inline void convert_four_pairs(__m128i u0, __m128i u1, __m128i l0, __m128i l1, const Yuv420RowPair& out,
                               std::size_t i, const Sse2Weights& w) {
    const SplitPixels upper0 = split(u0, w), upper1 = split(u1, w), lower0 = split(l0, w), lower1 = split(l1, w);
    const auto luma = [&](const SplitPixels& p) { return weigh(p, w.luma_blue_red, w.luma_green, w.luma_bias, kLumaShift); };
    const __m128i upper_words = _mm_packs_epi32(luma(upper0), luma(upper1));
    const __m128i lower_words = _mm_packs_epi32(luma(lower0), luma(lower1));
    const __m128i luma_bytes = _mm_packus_epi16(upper_words, lower_words);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.upper_luma + 2 * i), luma_bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.lower_luma + 2 * i), _mm_srli_si128(luma_bytes, 8));

    // Four pixels' channels summed in 16 bits (at most 4 * 255).
    const SplitPixels sums{pair_sums(_mm_add_epi16(upper0.blue_red, lower0.blue_red),
                                     _mm_add_epi16(upper1.blue_red, lower1.blue_red)),
                           pair_sums(_mm_add_epi16(upper0.green, lower0.green), _mm_add_epi16(upper1.green, lower1.green))};
    const __m128i cb = weigh(sums, w.cb_blue_red, w.cb_green, w.chroma_bias, kChromaShift);
    const __m128i cr = weigh(sums, w.cr_blue_red, w.cr_green, w.chroma_bias, kChromaShift);
    const __m128i chroma_words = _mm_packs_epi32(cb, cr);
    const __m128i chroma_bytes = _mm_packus_epi16(chroma_words, chroma_words);
    const std::uint32_t cb_bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(chroma_bytes));
    const std::uint32_t cr_bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(chroma_bytes, 4)));
    std::memcpy(out.cb + i, &cb_bytes, 4);
    std::memcpy(out.cr + i, &cr_bytes, 4);
}

inline __m128i load(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }

// The eight pixels of pairs i to i + 3 of a 3 to 2 scale, from the twelve source pixels at 3i:
// source pixels 0, 1, 3, 4 into `first` and 6, 7, 9, 10 into `second`.
inline void load_3_to_2(const std::uint8_t* row, std::size_t i, __m128i& first, __m128i& second) {
    const __m128 a = _mm_castsi128_ps(load(row + 12 * i));
    const __m128 b = _mm_castsi128_ps(load(row + 12 * i + 16));
    const __m128 c = _mm_castsi128_ps(load(row + 12 * i + 32));
    const __m128 a3_b0 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3));
    first = _mm_castps_si128(_mm_shuffle_ps(a, a3_b0, _MM_SHUFFLE(2, 0, 1, 0)));
    second = _mm_castps_si128(_mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2)));
}
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(TALVANE_YUV420_ROWS_SSE2_ONLY)
#define TALVANE_AVX2_ROWS
// The same in AVX2, eight pixels a register, for the processors that have it (chosen at run time).
#pragma GCC push_options
#pragma GCC target("avx2")
struct Avx2Weights {
    __m256i low_bytes;
    __m256i green_byte;
    __m256i luma_blue_red;
    __m256i luma_green;
    __m256i cb_blue_red;
    __m256i cb_green;
    __m256i cr_blue_red;
    __m256i cr_green;
    __m256i luma_bias;
    __m256i chroma_bias;
};

// Two 16-bit weights in every 32-bit lane, `first` in the low half.
constexpr std::int32_t weight_pair(std::int32_t first, std::int32_t second) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(second) << 16) | (static_cast<std::uint32_t>(first) & 0xFFFF));
}

inline __m256i two(std::int32_t first, std::int32_t second) { return _mm256_set1_epi32(weight_pair(first, second)); }

// Byte 1 of each pixel into the low byte of its lane, the other three cleared.
inline __m256i green_byte_shuffle() {
    return _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1, -1, -1, 5, -1, -1, -1, 9,
                            -1, -1, -1, 13, -1, -1, -1);
}

inline Avx2Weights avx2_weights() {
    return {_mm256_set1_epi32(0x00FF00FF), green_byte_shuffle(), two(kYb, kYr), two(kYg, 0), two(kCbB, kCbR),
            two(kCbG, 0), two(kCrB, kCrR), two(kCrG, 0), _mm256_set1_epi32(kLumaBias),
            _mm256_set1_epi32(kChromaBias)};
}

struct SplitPixels8 {
    __m256i blue_red;
    __m256i green;
};

// As split, but the green register's upper half is 0 (one shuffle instead of a shift and a mask).
inline SplitPixels8 split8(__m256i pixels, const Avx2Weights& w) {
    return {_mm256_and_si256(pixels, w.low_bytes), _mm256_shuffle_epi8(pixels, w.green_byte)};
}

inline __m256i weigh8(const SplitPixels8& p, __m256i blue_red, __m256i green, __m256i bias, int shift) {
    const __m256i sums = _mm256_add_epi32(_mm256_madd_epi16(p.blue_red, blue_red), _mm256_madd_epi16(p.green, green));
    return _mm256_srai_epi32(_mm256_add_epi32(sums, bias), shift);
}

inline __m256i luma8(const SplitPixels8& p, const Avx2Weights& w) {
    return weigh8(p, w.luma_blue_red, w.luma_green, w.luma_bias, kLumaShift);
}

// Pair sums within each 128-bit half: pairs 0, 1, 4, 5 | 2, 3, 6, 7 of `first` (0 to 3) and
// `second` (4 to 7).
inline __m256i pair_sums8(__m256i first, __m256i second) {
    const __m256 a = _mm256_castsi256_ps(first);
    const __m256 b = _mm256_castsi256_ps(second);
    return _mm256_add_epi16(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                            _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Pairs i to i + 7: the upper row's sixteen pixels in u0 and u1, the lower row's in l0 and l1.
// Always inlined: called, it takes its weights from memory on every call, and the conversion of a
// frame then costs a fifth more.
__attribute__((always_inline)) inline void convert_eight_pairs(__m256i u0, __m256i u1, __m256i l0, __m256i l1,
                                                               const Yuv420RowPair& out, std::size_t i,
                                                               const Avx2Weights& w) {
    const SplitPixels8 upper0 = split8(u0, w), upper1 = split8(u1, w), lower0 = split8(l0, w), lower1 = split8(l1, w);
    // Packing works within halves: four-byte groups come out as upper 0-3, 8-11, lower 0-3, 8-11 |
    // upper 4-7, 12-15, lower 4-7, 12-15.
    const __m256i luma_bytes = _mm256_packus_epi16(_mm256_packs_epi32(luma8(upper0, w), luma8(upper1, w)),
                                                   _mm256_packs_epi32(luma8(lower0, w), luma8(lower1, w)));
    const __m256i luma_rows = _mm256_permutevar8x32_epi32(luma_bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.upper_luma + 2 * i), _mm256_castsi256_si128(luma_rows));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.lower_luma + 2 * i), _mm256_extracti128_si256(luma_rows, 1));

    const SplitPixels8 sums{pair_sums8(_mm256_add_epi16(upper0.blue_red, lower0.blue_red),
                                       _mm256_add_epi16(upper1.blue_red, lower1.blue_red)),
                            pair_sums8(_mm256_add_epi16(upper0.green, lower0.green),
                                       _mm256_add_epi16(upper1.green, lower1.green))};
    const __m256i cb = weigh8(sums, w.cb_blue_red, w.cb_green, w.chroma_bias, kChromaShift);
    const __m256i cr = weigh8(sums, w.cr_blue_red, w.cr_green, w.chroma_bias, kChromaShift);
    // Bytes cb 0, 1, 4, 5, cr 0, 1, 4, 5 | cb 2, 3, 6, 7, cr 2, 3, 6, 7: interleaving the halves'
    // 2-byte groups puts all of cb in order, then all of cr.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(cb, cr), _mm256_setzero_si256());
    const __m128i planes = _mm_unpacklo_epi16(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.cb + i), planes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.cr + i), _mm_unpackhi_epi64(planes, planes));
}

inline __m256i load8(const void* at) { return _mm256_loadu_si256(static_cast<const __m256i*>(at)); }

std::size_t convert_row_pair_avx2(const std::uint32_t* upper, const std::uint32_t* lower,
                                               const Yuv420RowPair& out, std::size_t pairs) {
    const Avx2Weights weights = avx2_weights();
    std::size_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
        convert_eight_pairs(load8(upper + 2 * i), load8(upper + 2 * i + 8), load8(lower + 2 * i),
                            load8(lower + 2 * i + 8), out, i, weights);
    }
    return i;
}

// Source pixels k to k + 3 in the low half and k + 6 to k + 9 in the high half.
inline __m256i load_two_quads(const std::uint8_t* row, std::size_t k) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + 4 * (k + 6)),
                               reinterpret_cast<const __m128i*>(row + 4 * k));
}

// The eight pixels of pairs i to i + 3 of a 3 to 2 scale, source pixels 0, 1, 3, 4 | 6, 7, 9, 10
// from 3i: the quads at 0 and 6 give the first two of each half, those at 1 and 7 the last two.
inline __m256i load8_3_to_2(const std::uint8_t* row, std::size_t i) {
    const __m256 at_0 = _mm256_castsi256_ps(load_two_quads(row, 3 * i));
    const __m256 at_1 = _mm256_castsi256_ps(load_two_quads(row, 3 * i + 1));
    return _mm256_castps_si256(_mm256_shuffle_ps(at_0, at_1, _MM_SHUFFLE(3, 2, 1, 0)));
}

std::size_t convert_row_pair_3_to_2_avx2(const std::uint8_t* upper, const std::uint8_t* lower,
                                                      const Yuv420RowPair& out, std::size_t pairs) {
    const Avx2Weights weights = avx2_weights();
    std::size_t i = 0;
    // Eight pairs read source pixels 3i to 3i + 22; the last pair uses 3i + 22.
    for (; i + 8 <= pairs; i += 8) {
        convert_eight_pairs(load8_3_to_2(upper, i), load8_3_to_2(upper, i + 4), load8_3_to_2(lower, i),
                            load8_3_to_2(lower, i + 4), out, i, weights);
    }
    return i;
}

#pragma GCC pop_options

// Asked once; the features are read first, as a call before the program's constructors needs.
bool has_avx2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return has;
}
#endif

}  // namespace

void convert_row_pair(const std::uint32_t* upper, const std::uint32_t* lower, const Yuv420RowPair& out,
                      std::size_t pairs) {
    std::size_t i = 0;
#if defined(TALVANE_AVX2_ROWS)
    if (has_avx2()) i = convert_row_pair_avx2(upper, lower, out, pairs);
#endif
#if defined(__SSE2__)
    const Sse2Weights weights;
    for (; i + 4 <= pairs; i += 4) {
        convert_four_pairs(load(upper + 2 * i), load(upper + 2 * i + 4), load(lower + 2 * i), load(lower + 2 * i + 4),
                           out, i, weights);
    }
#endif
    for (; i < pairs; ++i) convert_pair(upper[2 * i], upper[2 * i + 1], lower[2 * i], lower[2 * i + 1], out, i);
}

void convert_row_pair_3_to_2(const std::uint8_t* upper, const std::uint8_t* lower, const Yuv420RowPair& out,
                             std::size_t pairs) {
    std::size_t i = 0;
#if defined(TALVANE_AVX2_ROWS)
    if (has_avx2()) i = convert_row_pair_3_to_2_avx2(upper, lower, out, pairs);
#endif
#if defined(__SSE2__)
    const Sse2Weights weights;
    // Four pairs read twelve source pixels, the last of them one past what the last pair uses.
    for (; i + 4 <= pairs; i += 4) {
        __m128i u0, u1, l0, l1;
        load_3_to_2(upper, i, u0, u1);
        load_3_to_2(lower, i, l0, l1);
        convert_four_pairs(u0, u1, l0, l1, out, i, weights);
    }
#endif
    for (; i < pairs; ++i) {
        convert_pair(word_at(upper + 12 * i), word_at(upper + 12 * i + 4), word_at(lower + 12 * i),
                     word_at(lower + 12 * i + 4), out, i);
    }
}

}  // namespace talvane::capture
