#include "capture/turbojpeg/turbojpeg_encoder.h"

#include <turbojpeg.h>

#include <memory>

#include "capture/capture_texts.h"
#include "capture/turbojpeg/yuv420_band_compressor.h"

namespace talvane::capture::turbojpeg {
namespace {

struct CompressorDestroy {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
struct BufferFree {
    void operator()(unsigned char* buffer) const noexcept { tjFree(buffer); }
};

// The calling thread's compressor and its output buffer.
struct ThreadCompressor {
    std::unique_ptr<void, CompressorDestroy> handle{tjInitCompress()};
    std::unique_ptr<unsigned char, BufferFree> buffer;
    unsigned long capacity = 0;
};

ThreadCompressor& thread_compressor() {
    thread_local ThreadCompressor compressor;
    return compressor;
}

// Sizes the calling thread's output buffer for the worst case of a w by h 4:2:0 image.
Status reserve_output(ThreadCompressor& compressor, int width, int height) {
    const unsigned long needed = tjBufSize(width, height, TJSAMP_420);
    if (needed == static_cast<unsigned long>(-1)) return make_error(std::string(text::IMAGE_TOO_LARGE));
    if (compressor.capacity < needed) {
        // TurboJPEG 2.1 crashes when it is handed a reused buffer together with a size of 0, so the
        // buffer is sized here for the worst case and the library is told never to reallocate it.
        compressor.buffer.reset(tjAlloc(static_cast<int>(needed)));
        compressor.capacity = compressor.buffer ? needed : 0;
        if (!compressor.buffer) return make_error(std::string(text::NO_JPEG_BUFFER));
    }
    return Status::success();
}

}  // namespace

Status TurboJpegEncoder::encode(const ImageView& image, int quality, std::vector<std::uint8_t>& out) {
    if (image.bgrx == nullptr || image.width == 0 || image.height == 0) return make_error(std::string(text::NO_IMAGE));
    ThreadCompressor& compressor = thread_compressor();
    if (!compressor.handle) return make_error(std::string(text::NO_ENCODER));
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    if (Status reserved = reserve_output(compressor, width, height); !reserved) return reserved;
    unsigned char* buffer = compressor.buffer.get();
    unsigned long size = compressor.capacity;
    if (tjCompress2(compressor.handle.get(), image.bgrx, width, width * 4, height, TJPF_BGRX, &buffer, &size,
                    TJSAMP_420, quality, TJFLAG_NOREALLOC) != 0) {
        return make_error(std::string(text::NOT_ENCODED));
    }
    out.insert(out.end(), buffer, buffer + size);
    return Status::success();
}

Status TurboJpegEncoder::encode_yuv420_rows(std::uint32_t width, std::uint32_t height, Yuv420Rows& rows, int quality,
                                            std::vector<std::uint8_t>& out) {
    return compress_yuv420_bands(width, height, rows, quality, out);
}

}  // namespace talvane::capture::turbojpeg
