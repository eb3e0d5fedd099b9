#pragma once
// The default window icon: the application icon decoded at the desktop's large-icon size. Called
// on the start-up thread while the context is built; pure otherwise, any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "context/app_context.h"

namespace talvane::context {

// The side that a large-icon metric of 0 or less stands for.
inline constexpr int kFallbackIconSize = 32;

// Decodes the frame of `icon_file` (an .ico of PNG frames) at the given size. A metric of 0 or
// less counts as 32. Without a frame of exactly that size, the smallest frame at least that large
// is scaled down to it (area averaging); when every frame is smaller, the largest is scaled up.
// Returns nothing when the file or the chosen frame does not decode.
std::optional<RgbaImage> load_window_icon(std::span<const std::uint8_t> icon_file, int metric_width,
                                          int metric_height);

// load_window_icon on the embedded application icon.
std::optional<RgbaImage> load_default_window_icon(int metric_width, int metric_height);

// Every frame of `icon_file` decoded at its own size, in the file's order; a frame that does not
// decode is left out, and a file that does not parse gives none.
std::vector<RgbaImage> load_window_icon_frames(std::span<const std::uint8_t> icon_file);

// load_window_icon_frames on the embedded application icon: the pictures a window carries as its
// own icon, the tray's picture among them.
std::vector<RgbaImage> load_application_icon_frames();

// Resamples an RGBA image to the given size by area averaging, weighting colour by alpha so that
// transparent pixels do not darken the edges. `width` and `height` are at least 1.
RgbaImage scale_rgba(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

}  // namespace talvane::context
