#pragma once
// The JPEG encoder of the program: libjpeg-turbo's TurboJPEG API, 4:2:0 chroma subsampling.
// Each calling thread keeps a compressor and an output buffer of its own (thread-local, let go
// when the thread ends), so capture threads encode side by side without a lock. The buffer is
// allocated once for the largest image seen and never reallocated by the library.

#include "capture/capture_platform.h"

namespace talvane::capture::turbojpeg {

class TurboJpegEncoder final : public JpegEncoder {
public:
    Status encode(const ImageView& image, int quality, std::vector<std::uint8_t>& out) override;
    Status encode_yuv420(const Yuv420View& image, int quality, std::vector<std::uint8_t>& out) override;
};

}  // namespace talvane::capture::turbojpeg
