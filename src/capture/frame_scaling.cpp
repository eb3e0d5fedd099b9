#include "capture/frame_scaling.h"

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

void FrameScaler::scale(const FramePixels& source, FrameSize source_size, FrameSize output_size,
                        std::vector<std::uint8_t>& out) {
    const std::uint64_t w = source_size.width;
    const std::uint64_t h = source_size.height;
    const std::uint64_t out_w = output_size.width;
    const std::uint64_t out_h = output_size.height;

    if (m_source_width != source_size.width || m_output_width != output_size.width) {
        m_column_offsets.resize(out_w);
        for (std::uint64_t x = 0; x < out_w; ++x) {
            m_column_offsets[x] = static_cast<std::size_t>(x * w / out_w) * 4;
        }
        m_source_width = source_size.width;
        m_output_width = output_size.width;
    }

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

}  // namespace talvane::capture
