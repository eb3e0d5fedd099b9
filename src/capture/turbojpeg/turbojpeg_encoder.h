#pragma once
// The JPEG encoder of the program: libjpeg-turbo, 4:2:0 chroma subsampling; whole images through
// its TurboJPEG API, images written a band at a time through its libjpeg API
// (yuv420_band_compressor.h). Each calling thread keeps its compressors and output buffers
// (thread-local, let go when the thread ends), so capture threads encode side by side without a
// lock. A buffer is allocated once for the largest image seen and never reallocated by the library.

#include "capture/capture_platform.h"

namespace talvane::capture::turbojpeg {

class TurboJpegEncoder final : public JpegEncoder {
public:
    Status encode(const ImageView& image, int quality, std::vector<std::uint8_t>& out) override;
    Status encode_yuv420_rows(std::uint32_t width, std::uint32_t height, Yuv420Rows& rows, int quality,
                              std::vector<std::uint8_t>& out) override;
};

}  // namespace talvane::capture::turbojpeg
