// A capture frame scaled straight into YCbCr 4:2:0 planes and encoded from them must look like the
// same frame scaled as BGRA and encoded from RGB by the library: same pixel size, and decoded
// within 40 dB PSNR of it, on pictures that stress different parts of the path.

#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/frame_scaling.h"
#include "capture/turbojpeg/turbojpeg_encoder.h"

namespace talvane::capture {
namespace {

struct DecompressorDestroy {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

Decoded decode(const std::vector<std::uint8_t>& jpeg) {
    std::unique_ptr<void, DecompressorDestroy> handle(tjInitDecompress());
    Decoded decoded;
    int subsampling = 0;
    int colour_space = 0;
    auto* data = const_cast<unsigned char*>(jpeg.data());
    EXPECT_EQ(tjDecompressHeader3(handle.get(), data, jpeg.size(), &decoded.width, &decoded.height, &subsampling,
                                  &colour_space),
              0);
    EXPECT_EQ(subsampling, TJSAMP_420);
    decoded.rgb.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 3);
    EXPECT_EQ(tjDecompress2(handle.get(), data, jpeg.size(), decoded.rgb.data(), decoded.width, 0, decoded.height,
                            TJPF_RGB, 0),
              0);
    return decoded;
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double difference = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        squares += difference * difference;
    }
    if (squares == 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squares);
}

using Painter = std::function<void(std::uint32_t x, std::uint32_t y, std::uint8_t* bgra)>;

struct Fixture {
    std::string name;
    FrameSize from;
    FrameSize to;
    Painter paint;
};

void set(std::uint8_t* bgra, unsigned r, unsigned g, unsigned b) {
    bgra[0] = static_cast<std::uint8_t>(b);
    bgra[1] = static_cast<std::uint8_t>(g);
    bgra[2] = static_cast<std::uint8_t>(r);
    bgra[3] = 0xFF;
}

// Black one-pixel strokes on white and white on a dark panel, as text and window borders are.
void paint_text(std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
    const bool panel = x > 900;
    const bool stroke = (x % 7 == 0 && y % 16 < 11) || (y % 16 == 5 && x % 40 < 30) || ((x + y) % 13 == 0 && y % 16 < 11);
    const unsigned level = (stroke != panel) ? 0x10 : 0xF0;
    set(p, level, level, panel ? 0x30 : level);
}

const Fixture kFixtures[] = {
    {"gradients", {1920, 1080}, {1280, 720},
     [](std::uint32_t x, std::uint32_t y, std::uint8_t* p) { set(p, x * 255 / 1919, y * 255 / 1079, (x + y) % 256); }},
    {"text-like edges", {1366, 768}, {1280, 719}, paint_text},
    {"text-like edges at 3 to 2", {1920, 1080}, {1280, 720}, paint_text},
    {"solid colours", {800, 600}, {800, 600},
     [](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
         static const unsigned colours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255},
                                               {0, 0, 0},   {88, 101, 242}, {255, 128, 0}, {128, 128, 128}};
         const unsigned* c = colours[(x / 100 + y / 300 * 8) % 8];
         set(p, c[0], c[1], c[2]);
     }},
    {"noise at an odd size", {333, 77}, {333, 77},
     [](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
         const unsigned v = (x * 2654435761u) ^ (y * 40503u);
         set(p, 96 + v % 64, 96 + (v >> 8) % 64, 96 + (v >> 16) % 64);
     }},
    {"odd size scaled down", {1001, 501}, {853, 427},
     [](std::uint32_t x, std::uint32_t y, std::uint8_t* p) { set(p, (x / 3) % 256, 200 - y % 150, x % 2 ? 40 : 220); }},
    {"one pixel", {1, 1}, {1, 1}, [](std::uint32_t, std::uint32_t, std::uint8_t* p) { set(p, 12, 200, 77); }},
    {"three by five", {3, 5}, {3, 5},
     [](std::uint32_t x, std::uint32_t y, std::uint8_t* p) { set(p, x * 100, y * 60, 255 - x * y * 10); }},
};

// Paints a fixture's frame into `source` (rows 64 bytes longer than the pixels).
FramePixels paint_frame(const Fixture& fixture, std::vector<std::uint8_t>& source) {
    const std::size_t pitch = std::size_t{fixture.from.width} * 4 + 64;
    source.assign(pitch * fixture.from.height, 0);
    for (std::uint32_t y = 0; y < fixture.from.height; ++y) {
        for (std::uint32_t x = 0; x < fixture.from.width; ++x) fixture.paint(x, y, &source[y * pitch + x * 4]);
    }
    return FramePixels{source.data(), pitch};
}

TEST(JpegFramePath, matches_the_bgra_path_in_pixel_size_and_within_40_db) {
    turbojpeg::TurboJpegEncoder encoder;
    FrameScaler scaler;
    std::vector<std::uint8_t> scaled;
    for (const Fixture& fixture : kFixtures) {
        SCOPED_TRACE(fixture.name);
        std::vector<std::uint8_t> source;
        const FramePixels pixels = paint_frame(fixture, source);

        scaler.scale(pixels, fixture.from, fixture.to, scaled);
        std::vector<std::uint8_t> from_rgb;
        ASSERT_TRUE(encoder.encode(ImageView{scaled.data(), fixture.to.width, fixture.to.height}, JPEG_QUALITY, from_rgb));
        std::vector<std::uint8_t> from_bands{0x01};
        ScaledFrameRows rows(scaler, pixels, fixture.from, fixture.to);
        ASSERT_TRUE(encoder.encode_yuv420_rows(fixture.to.width, fixture.to.height, rows, JPEG_QUALITY, from_bands));
        ASSERT_EQ(from_bands[0], 0x01) << "what the buffer held before is kept";
        from_bands.erase(from_bands.begin());

        const Decoded expected = decode(from_rgb);
        const Decoded actual = decode(from_bands);
        ASSERT_EQ(actual.width, static_cast<int>(fixture.to.width));
        ASSERT_EQ(actual.height, static_cast<int>(fixture.to.height));
        ASSERT_EQ(expected.width, actual.width);
        ASSERT_EQ(expected.height, actual.height);
        EXPECT_GE(psnr(expected.rgb, actual.rgb), 40.0);
    }
}

struct CompressorDestroy {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};

// What the library itself makes of whole planes.
std::vector<std::uint8_t> library_jpeg(const Yuv420View& image, int quality) {
    std::unique_ptr<void, CompressorDestroy> handle(tjInitCompress());
    const unsigned char* planes[] = {image.luma, image.cb, image.cr};
    const int strides[] = {static_cast<int>(image.luma_stride), static_cast<int>(image.chroma_stride),
                           static_cast<int>(image.chroma_stride)};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompressFromYUVPlanes(handle.get(), planes, static_cast<int>(image.width), strides,
                                      static_cast<int>(image.height), TJSAMP_420, &buffer, &size, quality, 0),
              0)
        << tjGetErrorStr2(handle.get());
    std::vector<std::uint8_t> jpeg(buffer, buffer + size);
    tjFree(buffer);
    return jpeg;
}

// The frame path writes the planes a band of 16 rows at a time into the encoder, which pads the
// edges of sizes that are not whole blocks itself: the file must be the one the library makes of
// the whole planes, byte for byte, whatever the size.
TEST(JpegFramePath, writing_a_band_at_a_time_gives_the_bytes_of_whole_planes) {
    turbojpeg::TurboJpegEncoder encoder;
    FrameScaler scaler;
    Yuv420Planes planes;
    std::vector<std::uint8_t> source;
    const Painter noise = [](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
        const unsigned v = (x * 2654435761u) ^ (y * 40503u);
        set(p, v % 256, (v >> 8) % 256, (v >> 16) % 256);
    };
    std::vector<Fixture> fixtures(std::begin(kFixtures), std::end(kFixtures));
    // Widths and heights on either side of whole blocks (8) and whole bands (16).
    for (const FrameSize size : {FrameSize{2, 2}, FrameSize{8, 8}, FrameSize{9, 7}, FrameSize{15, 17}, FrameSize{16, 16},
                                 FrameSize{17, 15}, FrameSize{24, 40}, FrameSize{33, 31}, FrameSize{1, 33},
                                 FrameSize{47, 1}}) {
        fixtures.push_back({std::to_string(size.width) + " by " + std::to_string(size.height), size, size, noise});
    }
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        const FramePixels pixels = paint_frame(fixture, source);
        scaler.scale_to_yuv420(pixels, fixture.from, fixture.to, planes);
        for (const int quality : {JPEG_QUALITY, 96}) {
            std::vector<std::uint8_t> from_bands{0x01};
            ScaledFrameRows rows(scaler, pixels, fixture.from, fixture.to);
            ASSERT_TRUE(encoder.encode_yuv420_rows(fixture.to.width, fixture.to.height, rows, quality, from_bands));
            ASSERT_EQ(from_bands[0], 0x01) << "what the buffer held before is kept";
            from_bands.erase(from_bands.begin());
            EXPECT_TRUE(from_bands == library_jpeg(planes.view(), quality)) << "quality " << quality;
        }
    }
}

}  // namespace
}  // namespace talvane::capture
