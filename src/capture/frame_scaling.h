#pragma once
// Fitting a frame into a session's limits and scaling it there by nearest-neighbour sampling.
// Used by the frame handler on the capture thread; a FrameScaler belongs to one frame handler.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/capture_platform.h"

namespace talvane::capture {

struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// The output size of a w by h frame under the limits: the scale is the smaller of
// max_width / w and max_height / h in double precision, never above 1 (frames are never
// enlarged); each side is truncated toward zero and raised to 1 when it comes out 0.
// Callers pass 1 <= w, h.
FrameSize fit_frame_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_width,
                         std::uint32_t max_height);

// Scales BGRA frames by nearest neighbour anchored at the top-left corner: output pixel (x, y)
// is source pixel (x * w / W, y * h / H), integer division. The source column of each output
// column is worked out once per pair of widths and kept, so the per-pixel loop only copies.
class FrameScaler {
public:
    // Writes the W by H output to `out` (packed rows, 4 bytes a pixel), resizing it to W * H * 4.
    void scale(const FramePixels& source, FrameSize source_size, FrameSize output_size,
               std::vector<std::uint8_t>& out);

private:
    std::uint32_t m_source_width = 0;
    std::uint32_t m_output_width = 0;
    // Byte offset of the source pixel of each output column within its row.
    std::vector<std::size_t> m_column_offsets;
};

}  // namespace talvane::capture
