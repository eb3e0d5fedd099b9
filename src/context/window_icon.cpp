#include "context/window_icon.h"

#include <algorithm>
#include <cmath>

#include "context/embedded_icon.h"
#include "context/icon_file.h"
#include "context/png_decode.h"

namespace talvane::context {
namespace {

const IconFrame* choose_frame(const std::vector<IconFrame>& frames, std::uint32_t width,
                              std::uint32_t height) {
    const IconFrame* smallest_larger = nullptr;
    const IconFrame* largest = nullptr;
    const auto area = [](const IconFrame& f) { return std::uint64_t{f.width} * f.height; };
    for (const auto& frame : frames) {
        if (frame.width == width && frame.height == height) {
            return &frame;
        }
        if (frame.width >= width && frame.height >= height &&
            (smallest_larger == nullptr || area(frame) < area(*smallest_larger))) {
            smallest_larger = &frame;
        }
        if (largest == nullptr || area(frame) > area(*largest)) {
            largest = &frame;
        }
    }
    return smallest_larger != nullptr ? smallest_larger : largest;
}

std::uint32_t icon_side(int metric) {
    return static_cast<std::uint32_t>(metric > 0 ? metric : kFallbackIconSize);
}

}  // namespace

RgbaImage scale_rgba(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
    RgbaImage target;
    target.width = width;
    target.height = height;
    target.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    const double step_x = static_cast<double>(source.width) / width;
    const double step_y = static_cast<double>(source.height) / height;
    for (std::uint32_t ty = 0; ty < height; ++ty) {
        const double y0 = ty * step_y;
        const double y1 = y0 + step_y;
        for (std::uint32_t tx = 0; tx < width; ++tx) {
            const double x0 = tx * step_x;
            const double x1 = x0 + step_x;
            double sum[4] = {0, 0, 0, 0};  // alpha-weighted red, green, blue; alpha
            double covered = 0;
            const auto last_y = std::min<std::uint32_t>(source.height, static_cast<std::uint32_t>(std::ceil(y1)));
            const auto last_x = std::min<std::uint32_t>(source.width, static_cast<std::uint32_t>(std::ceil(x1)));
            for (auto sy = static_cast<std::uint32_t>(y0); sy < last_y; ++sy) {
                const double weight_y = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
                for (auto sx = static_cast<std::uint32_t>(x0); sx < last_x; ++sx) {
                    const double weight = weight_y * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
                    if (weight <= 0) {
                        continue;
                    }
                    const auto* p = &source.pixels[(static_cast<std::size_t>(sy) * source.width + sx) * 4];
                    const double alpha = p[3] * weight;
                    sum[0] += p[0] * alpha;
                    sum[1] += p[1] * alpha;
                    sum[2] += p[2] * alpha;
                    sum[3] += alpha;
                    covered += weight;
                }
            }
            auto* out = &target.pixels[(static_cast<std::size_t>(ty) * width + tx) * 4];
            if (covered <= 0 || sum[3] <= 0) {
                std::fill(out, out + 4, std::uint8_t{0});
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                out[c] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[c] / sum[3]), 0L, 255L));
            }
            out[3] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[3] / covered), 0L, 255L));
        }
    }
    return target;
}

std::optional<RgbaImage> load_window_icon(std::span<const std::uint8_t> icon_file, int metric_width,
                                          int metric_height) {
    const auto frames = parse_icon_file(icon_file);
    if (!frames) {
        return std::nullopt;
    }
    const std::uint32_t width = icon_side(metric_width);
    const std::uint32_t height = icon_side(metric_height);
    const IconFrame* frame = choose_frame(*frames, width, height);
    auto image = decode_png(frame->image);
    if (!image) {
        return std::nullopt;
    }
    if (image->width == width && image->height == height) {
        return image;
    }
    return scale_rgba(*image, width, height);
}

std::optional<RgbaImage> load_default_window_icon(int metric_width, int metric_height) {
    return load_window_icon(embedded::app_icon_file(), metric_width, metric_height);
}

std::vector<RgbaImage> load_window_icon_frames(std::span<const std::uint8_t> icon_file) {
    std::vector<RgbaImage> images;
    const auto frames = parse_icon_file(icon_file);
    if (!frames) {
        return images;
    }
    for (const IconFrame& frame : *frames) {
        if (auto image = decode_png(frame.image)) {
            images.push_back(std::move(*image));
        }
    }
    return images;
}

std::vector<RgbaImage> load_application_icon_frames() { return load_window_icon_frames(embedded::app_icon_file()); }

}  // namespace talvane::context
