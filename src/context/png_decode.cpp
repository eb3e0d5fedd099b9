#include "context/png_decode.h"

#include <png.h>

#include <memory>

namespace talvane::context {
namespace {

constexpr png_uint_32 kMaxSide = 4096;

// Owns the decoder state of a png_image from the moment reading begins.
struct PngImageFree {
    void operator()(png_image* image) const noexcept { png_image_free(image); }
};

}  // namespace

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // libpng reports failures through its own setjmp inside these calls; no C++ frame is skipped.
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    const std::unique_ptr<png_image, PngImageFree> owner(&image);
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    RgbaImage result;
    result.width = image.width;
    result.height = image.height;
    result.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    if (png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr) == 0) {
        return std::nullopt;
    }
    return result;
}

}  // namespace talvane::context
