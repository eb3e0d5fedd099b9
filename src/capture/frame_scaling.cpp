#include "capture/frame_scaling.h"

#include "capture/yuv420_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace talvane::capture {
namespace {

// Truncates toward zero into the unsigned 32-bit range; a side that comes out 0 becomes 1.
std::uint32_t output_side(double value) {
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
    const double truncated = std::trunc(value);
    std::uint32_t side = 0;
    if (truncated >= kMax) {
        side = std::numeric_limits<std::uint32_t>::max();
    } else if (truncated > 0) {  // also false for NaN
        side = static_cast<std::uint32_t>(truncated);
    }
    return std::max<std::uint32_t>(side, 1);
}

}  // namespace

FrameSize fit_frame_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_width,
                         std::uint32_t max_height) {
    const double a = static_cast<double>(max_width) / static_cast<double>(width);
    const double b = static_cast<double>(max_height) / static_cast<double>(height);
    // fmin takes the other operand when one is NaN.
    const double s = std::fmin(std::fmin(a, b), 1.0);
    return FrameSize{output_side(s * static_cast<double>(width)), output_side(static_cast<double>(height) * s)};
}

void Yuv420Planes::lay_out(FrameSize output_size) {
    const std::uint32_t pairs_across = (output_size.width + 1) / 2;
    const std::uint32_t pairs_down = (output_size.height + 1) / 2;
    size = output_size;
    luma_stride = pairs_across * 2;
    chroma_stride = pairs_across;
    luma.resize(std::size_t{luma_stride} * pairs_down * 2);
    cb.resize(std::size_t{pairs_across} * pairs_down);
    cr.resize(cb.size());
}

void FrameScaler::use_columns(std::uint32_t source_width, std::uint32_t output_width) {
    if (m_source_width == source_width && m_output_width == output_width) return;
    const std::uint64_t w = source_width;
    const std::uint64_t out_w = output_width;
    m_column_offsets.resize(out_w + 1);
    for (std::uint64_t x = 0; x < out_w; ++x) {
        m_column_offsets[x] = static_cast<std::size_t>(x * w / out_w) * 4;
    }
    m_column_offsets[out_w] = m_column_offsets[out_w - 1];
    m_source_width = source_width;
    m_output_width = output_width;
}

void FrameScaler::scale(const FramePixels& source, FrameSize source_size, FrameSize output_size,
                        std::vector<std::uint8_t>& out) {
    const std::uint64_t h = source_size.height;
    const std::uint64_t out_w = output_size.width;
    const std::uint64_t out_h = output_size.height;
    use_columns(source_size.width, output_size.width);

    out.resize(static_cast<std::size_t>(out_w * out_h * 4));
    std::uint8_t* destination = out.data();
    const std::size_t* offsets = m_column_offsets.data();
    for (std::uint64_t y = 0; y < out_h; ++y) {
        const std::uint8_t* row = source.data + static_cast<std::size_t>(y * h / out_h) * source.row_pitch;
        for (std::uint64_t x = 0; x < out_w; ++x) {
            std::memcpy(destination, row + offsets[x], 4);
            destination += 4;
        }
    }
}

void FrameScaler::scale_to_yuv420(const FramePixels& source, FrameSize source_size, FrameSize output_size,
                                  Yuv420Planes& out) {
    out.lay_out(output_size);
    scale_to_yuv420_rows(source, source_size, output_size, 0, (output_size.height + 1) / 2,
                         Yuv420Band{out.luma.data(), out.cb.data(), out.cr.data(), out.luma_stride, out.chroma_stride});
}

void FrameScaler::scale_to_yuv420_rows(const FramePixels& source, FrameSize source_size, FrameSize output_size,
                                       std::uint32_t first, std::uint32_t count, const Yuv420Band& band) {
    const std::uint32_t pairs_across = (output_size.width + 1) / 2;
    const std::uint32_t luma_width = pairs_across * 2;
    const auto row_pair = [&](std::uint32_t k) {
        std::uint8_t* luma = band.luma + std::size_t{k} * 2 * band.luma_stride;
        return Yuv420RowPair{luma, luma + band.luma_stride, band.cb + std::size_t{k} * band.chroma_stride,
                             band.cr + std::size_t{k} * band.chroma_stride};
    };

    // The common 3 to 2 scale (1920 by 1080 into 1280 by 720) samples source pixels 3i and 3i + 1
    // of rows 3j and 3j + 1, so it reads them where they lie, and never touches every third row.
    // Both sides then come out even.
    if (std::uint64_t{source_size.width} * 2 == std::uint64_t{output_size.width} * 3 &&
        std::uint64_t{source_size.height} * 2 == std::uint64_t{output_size.height} * 3) {
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint8_t* upper = source.data + (std::size_t{first} + k) * 3 * source.row_pitch;
            convert_row_pair_3_to_2(upper, upper + source.row_pitch, row_pair(k), pairs_across);
        }
        return;
    }

    // Any other scale gathers each row pair into two rows of words first (a copy that stays in
    // the cache), so that the conversion runs over contiguous pixels.
    const std::uint64_t h = source_size.height;
    const std::uint64_t out_h = output_size.height;
    use_columns(source_size.width, output_size.width);
    m_gathered.resize(std::size_t{luma_width} * 2);
    std::uint32_t* upper_row = m_gathered.data();
    std::uint32_t* lower_row = upper_row + luma_width;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint64_t top = (std::uint64_t{first} + k) * 2;
        const std::uint64_t bottom = std::min<std::uint64_t>(top + 1, out_h - 1);
        gather_row(source.data + static_cast<std::size_t>(top * h / out_h) * source.row_pitch, upper_row, luma_width);
        gather_row(source.data + static_cast<std::size_t>(bottom * h / out_h) * source.row_pitch, lower_row,
                   luma_width);
        convert_row_pair(upper_row, lower_row, row_pair(k), pairs_across);
    }
}

void FrameScaler::prefetch_yuv420_rows(const FramePixels& source, FrameSize source_size, FrameSize output_size,
                                       std::uint32_t first, std::uint32_t count) const {
    const std::uint64_t h = source_size.height;
    const std::uint64_t out_h = output_size.height;
    const std::size_t row_bytes = std::size_t{source_size.width} * 4;
    const auto prefetch_row = [&](std::uint64_t y) {
        const std::uint8_t* row = source.data + static_cast<std::size_t>(y * h / out_h) * source.row_pitch;
        for (std::size_t offset = 0; offset < row_bytes; offset += 64) __builtin_prefetch(row + offset, 0, 2);
    };
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint64_t top = (std::uint64_t{first} + k) * 2;
        prefetch_row(top);
        prefetch_row(std::min<std::uint64_t>(top + 1, out_h - 1));
    }
}

void FrameScaler::gather_row(const std::uint8_t* row, std::uint32_t* words, std::size_t count) const {
    // An odd width's extra column reads the table's last entry, which repeats the last column.
    const std::size_t* offsets = m_column_offsets.data();
    for (std::size_t x = 0; x < count; ++x) std::memcpy(&words[x], row + offsets[x], 4);
}

}  // namespace talvane::capture
