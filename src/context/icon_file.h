#pragma once
// The directory of a Windows icon (.ico) file: where each frame's image lies. The frames stay in
// the caller's buffer. Pure functions, any thread.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace talvane::context {

struct IconFrame {
    std::uint32_t width = 0;   // as the directory states it, 1 to 256
    std::uint32_t height = 0;
    std::span<const std::uint8_t> image;  // the frame's bytes (PNG, or a bitmap without header)
};

// Fails on a truncated file, a header that is not an icon's, an empty directory or a frame that
// lies outside the file.
Result<std::vector<IconFrame>> parse_icon_file(std::span<const std::uint8_t> file);

}  // namespace talvane::context
