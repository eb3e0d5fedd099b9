#pragma once
// PNG decoding to straight (not premultiplied) 8-bit RGBA. Any thread.

#include <cstdint>
#include <optional>
#include <span>

#include "context/app_context.h"

namespace talvane::context {

// Returns nothing when the bytes are not a PNG image libpng can read, or when the image is larger
// than 4096 pixels a side (icons and launcher images are far smaller).
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace talvane::context
