#pragma once
// Compresses a YCbCr 4:2:0 image written a band of 16 rows at a time, through libjpeg-turbo's
// libjpeg API in raw-data mode, with the settings and the edge padding TurboJPEG's
// tjCompressFromYUVPlanes uses, so that the bytes are the same as from whole planes.

#include <cstdint>
#include <vector>

#include "capture/capture_platform.h"

namespace talvane::capture::turbojpeg {

// Appends the JPEG of the width by height image that `rows` writes to `out`. Any thread: each
// thread keeps a compressor and its buffers of its own (let go when the thread ends).
Status compress_yuv420_bands(std::uint32_t width, std::uint32_t height, Yuv420Rows& rows, int quality,
                             std::vector<std::uint8_t>& out);

}  // namespace talvane::capture::turbojpeg
