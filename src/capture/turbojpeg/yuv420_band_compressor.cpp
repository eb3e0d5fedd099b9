#include "capture/turbojpeg/yuv420_band_compressor.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <jerror.h>
#include <jpeglib.h>
#include <turbojpeg.h>

#include "capture/capture_texts.h"

namespace talvane::capture::turbojpeg {
namespace {

// A band is one row of MCUs: 16 luma rows and 8 rows of each chroma plane, 8 row pairs.
constexpr std::uint32_t kBandRows = 16;
constexpr std::uint32_t kBandPairs = kBandRows / 2;

// libjpeg reports an error by calling error_exit, which must not return: it jumps back into the
// compression that failed.
struct JumpingErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};

[[noreturn]] void jump_back(j_common_ptr info) { std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->jump, 1); }

// libjpeg's output: one buffer sized for the worst case of the image, so it never fills.
struct FixedDestination {
    jpeg_destination_mgr manager{};
    unsigned char* buffer = nullptr;
    std::size_t capacity = 0;
};

void start_output(j_compress_ptr info) {
    auto* destination = reinterpret_cast<FixedDestination*>(info->dest);
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = destination->capacity;
}

boolean output_full(j_compress_ptr info) {
    info->err->msg_code = JERR_BUFFER_SIZE;
    (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    return FALSE;
}

void end_output(j_compress_ptr) {}

// The calling thread's compressor, its output buffer and the band it encodes from.
struct BandCompressor {
    jpeg_compress_struct info{};
    JumpingErrors errors;
    FixedDestination destination;
    bool created = false;
    std::unique_ptr<unsigned char[]> output;
    std::size_t output_capacity = 0;
    std::vector<std::uint8_t> band;

    BandCompressor() {
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = jump_back;
        destination.manager.init_destination = start_output;
        destination.manager.empty_output_buffer = output_full;
        destination.manager.term_destination = end_output;
        create();
    }
    BandCompressor(const BandCompressor&) = delete;
    BandCompressor& operator=(const BandCompressor&) = delete;
    ~BandCompressor() {
        if (created) jpeg_destroy_compress(&info);
    }

private:
    // Only running out of memory fails here.
    void create() {
        if (setjmp(errors.jump) != 0) return;
        jpeg_create_compress(&info);
        info.dest = &destination.manager;
        created = true;
    }
};

BandCompressor& thread_compressor() {
    thread_local BandCompressor compressor;
    return compressor;
}

// Makes room for the worst case of a w by h 4:2:0 image; false when it cannot.
bool reserve_output(BandCompressor& compressor, std::size_t needed) {
    if (compressor.output_capacity >= needed) return true;
    compressor.output.reset(new (std::nothrow) unsigned char[needed]);
    compressor.output_capacity = compressor.output ? needed : 0;
    return compressor.output != nullptr;
}

// One plane's part of a band: `rows` rows of `padded` samples, of which the writer filled the
// first `filled` rows up to `width`. As TurboJPEG pads planes whose size is not whole blocks, each
// row's last sample is repeated to `padded` and the last filled row down to the band's end.
void pad_plane(std::uint8_t* plane, std::size_t padded, std::size_t width, std::uint32_t filled, std::uint32_t rows) {
    if (padded > width) {
        for (std::uint32_t row = 0; row < filled; ++row) {
            std::uint8_t* samples = plane + row * padded;
            std::memset(samples + width, samples[width - 1], padded - width);
        }
    }
    for (std::uint32_t row = filled; row < rows; ++row) {
        std::memcpy(plane + row * padded, plane + (filled - 1) * padded, padded);
    }
}

// The compression itself, once the image and the buffers are checked. Nothing here may need a
// destructor: an error of libjpeg jumps back to the setjmp below.
bool compress(BandCompressor& c, std::uint32_t width, std::uint32_t height, Yuv420Rows& rows, int quality,
              std::size_t& written) {
    jpeg_compress_struct& info = c.info;
    if (setjmp(c.errors.jump) != 0) {
        jpeg_abort_compress(&info);
        return false;
    }
    // TurboJPEG's settings for YCbCr planes at this quality: its defaults for an RGB image,
    // then the YCbCr colour space with 2 by 2 luma sampling, fed as raw data.
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_set_colorspace(&info, JCS_YCbCr);
    info.comp_info[0].h_samp_factor = 2;
    info.comp_info[0].v_samp_factor = 2;
    for (int component = 1; component < 3; ++component) {
        info.comp_info[component].h_samp_factor = 1;
        info.comp_info[component].v_samp_factor = 1;
    }
    info.raw_data_in = TRUE;
    c.destination.buffer = c.output.get();
    c.destination.capacity = c.output_capacity;
    jpeg_start_compress(&info, TRUE);

    // Each plane's rows in the band are as wide as its blocks; the writer fills the plane's own
    // width (rounded up to even for luma, half of that for chroma).
    const std::uint32_t pairs_across = (width + 1) / 2;
    const std::uint32_t pairs_down = (height + 1) / 2;
    const std::size_t luma_padded = std::size_t{info.comp_info[0].width_in_blocks} * DCTSIZE;
    const std::size_t chroma_padded = std::size_t{info.comp_info[1].width_in_blocks} * DCTSIZE;
    std::uint8_t* luma = c.band.data();
    std::uint8_t* cb = luma + luma_padded * kBandRows;
    std::uint8_t* cr = cb + chroma_padded * kBandPairs;
    JSAMPROW luma_rows[kBandRows];
    JSAMPROW cb_rows[kBandPairs];
    JSAMPROW cr_rows[kBandPairs];
    for (std::uint32_t row = 0; row < kBandRows; ++row) luma_rows[row] = luma + row * luma_padded;
    for (std::uint32_t row = 0; row < kBandPairs; ++row) {
        cb_rows[row] = cb + row * chroma_padded;
        cr_rows[row] = cr + row * chroma_padded;
    }
    JSAMPARRAY planes[3] = {luma_rows, cb_rows, cr_rows};
    const Yuv420Band band{luma, cb, cr, static_cast<std::uint32_t>(luma_padded), static_cast<std::uint32_t>(chroma_padded)};

    for (std::uint32_t first = 0; first < pairs_down; first += kBandPairs) {
        const std::uint32_t count = std::min(kBandPairs, pairs_down - first);
        rows.write(first, count, band);
        pad_plane(luma, luma_padded, 2 * std::size_t{pairs_across}, 2 * count, kBandRows);
        pad_plane(cb, chroma_padded, pairs_across, count, kBandPairs);
        pad_plane(cr, chroma_padded, pairs_across, count, kBandPairs);
        if (first + kBandPairs < pairs_down) {
            rows.expect(first + kBandPairs, std::min(kBandPairs, pairs_down - first - kBandPairs));
        }
        jpeg_write_raw_data(&info, planes, kBandRows);
    }
    jpeg_finish_compress(&info);
    written = c.output_capacity - c.destination.manager.free_in_buffer;
    return true;
}

}  // namespace

Status compress_yuv420_bands(std::uint32_t width, std::uint32_t height, Yuv420Rows& rows, int quality,
                             std::vector<std::uint8_t>& out) {
    if (width == 0 || height == 0) return make_error(std::string(text::NO_IMAGE));
    if (quality < 0 || quality > 100) return make_error(std::string(text::NOT_ENCODED));
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) return make_error(std::string(text::IMAGE_TOO_LARGE));
    BandCompressor& compressor = thread_compressor();
    if (!compressor.created) return make_error(std::string(text::NO_ENCODER));
    const unsigned long needed = tjBufSize(static_cast<int>(width), static_cast<int>(height), TJSAMP_420);
    if (needed == static_cast<unsigned long>(-1)) return make_error(std::string(text::IMAGE_TOO_LARGE));
    if (!reserve_output(compressor, needed)) return make_error(std::string(text::NO_JPEG_BUFFER));
    // Blocks across, rounded up to whole MCUs (16 luma samples), bound each plane's band width.
    const std::size_t mcus_across = (std::size_t{width} + 15) / 16;
    compressor.band.resize(mcus_across * 16 * kBandRows + 2 * mcus_across * 8 * kBandPairs);
    std::size_t written = 0;
    if (!compress(compressor, width, height, rows, quality, written)) return make_error(std::string(text::NOT_ENCODED));
    out.insert(out.end(), compressor.output.get(), compressor.output.get() + written);
    return Status::success();
}

}  // namespace talvane::capture::turbojpeg
