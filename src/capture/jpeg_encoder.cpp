#include <cstring>

#include "capture/capture_platform.h"
#include "capture/capture_texts.h"

namespace talvane::capture {
namespace {

// The rows of an image already whole in planes, copied into each band.
class PlaneRows final : public Yuv420Rows {
public:
    explicit PlaneRows(const Yuv420View& image) : m_image(image), m_pairs_across((image.width + 1) / 2) {}

    void write(std::uint32_t first, std::uint32_t count, const Yuv420Band& band) noexcept override {
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::size_t pair = std::size_t{first} + k;
            for (std::size_t half = 0; half < 2; ++half) {
                std::memcpy(band.luma + (2 * k + half) * band.luma_stride,
                            m_image.luma + (2 * pair + half) * m_image.luma_stride, 2 * std::size_t{m_pairs_across});
            }
            std::memcpy(band.cb + k * band.chroma_stride, m_image.cb + pair * m_image.chroma_stride, m_pairs_across);
            std::memcpy(band.cr + k * band.chroma_stride, m_image.cr + pair * m_image.chroma_stride, m_pairs_across);
        }
    }

private:
    Yuv420View m_image;
    std::uint32_t m_pairs_across;
};

}  // namespace

Status JpegEncoder::encode_yuv420(const Yuv420View& image, int quality, std::vector<std::uint8_t>& out) {
    const std::uint32_t pairs_across = (image.width + 1) / 2;
    // Planes narrower than the image's own would be overread.
    if (image.luma == nullptr || image.cb == nullptr || image.cr == nullptr || image.width == 0 || image.height == 0 ||
        std::uint64_t{image.luma_stride} < 2 * std::uint64_t{pairs_across} || image.chroma_stride < pairs_across) {
        return make_error(std::string(text::NO_IMAGE));
    }
    PlaneRows rows(image);
    return encode_yuv420_rows(image.width, image.height, rows, quality, out);
}

}  // namespace talvane::capture
