#pragma once
// Fitting a frame into a session's limits and scaling it there by nearest-neighbour sampling,
// either as BGRA or straight into the YCbCr 4:2:0 planes the JPEG encoder takes.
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

// A scaled frame in YCbCr 4:2:0, laid out as Yuv420View describes; its buffers are kept from
// frame to frame and only grow.
struct Yuv420Planes {
    FrameSize size;
    std::uint32_t luma_stride = 0;
    std::uint32_t chroma_stride = 0;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> cb;
    std::vector<std::uint8_t> cr;

    // Lays the planes out for an output of `output_size`: each side rounded up to even for luma.
    void lay_out(FrameSize output_size);

    Yuv420View view() const {
        return Yuv420View{luma.data(), cb.data(), cr.data(), luma_stride, chroma_stride, size.width, size.height};
    }
};

// Scales BGRA frames by nearest neighbour anchored at the top-left corner: output pixel (x, y)
// is source pixel (x * w / W, y * h / H), integer division. The source column of each output
// column is worked out once per pair of widths and kept, so the per-pixel loop only copies.
class FrameScaler {
public:
    // Writes the W by H output to `out` (packed rows, 4 bytes a pixel), resizing it to W * H * 4.
    void scale(const FramePixels& source, FrameSize source_size, FrameSize output_size,
               std::vector<std::uint8_t>& out);

    // The same sampling, converted to YCbCr in the same pass (JPEG's full-range BT.601 in 16-bit
    // fixed point, as libjpeg converts): luma for every output pixel, each chroma sample from the
    // mean of its 2 by 2 output pixels. Reads every sampled source pixel once; a scale of exactly
    // 3 to 2 on both sides reads them in place, any other gathers them row by row first.
    void scale_to_yuv420(const FramePixels& source, FrameSize source_size, FrameSize output_size,
                         Yuv420Planes& out);

    // The same for row pairs [first, first + count) of the output only, written into `band`.
    void scale_to_yuv420_rows(const FramePixels& source, FrameSize source_size, FrameSize output_size,
                              std::uint32_t first, std::uint32_t count, const Yuv420Band& band);

    // Starts fetching the source rows that row pairs [first, first + count) read into the cache,
    // without waiting for them.
    void prefetch_yuv420_rows(const FramePixels& source, FrameSize source_size, FrameSize output_size,
                              std::uint32_t first, std::uint32_t count) const;

private:
    // Fills m_column_offsets for W output columns, plus one more that repeats the last column.
    void use_columns(std::uint32_t source_width, std::uint32_t output_width);
    // Copies the sampled pixels of the first `count` output columns (at most W + 1) of one source row.
    void gather_row(const std::uint8_t* row, std::uint32_t* words, std::size_t count) const;

    std::uint32_t m_source_width = 0;
    std::uint32_t m_output_width = 0;
    // Byte offset of the source pixel of each output column within its row.
    std::vector<std::size_t> m_column_offsets;
    // The two output rows being converted, as BGRX words.
    std::vector<std::uint32_t> m_gathered;
};

// A frame scaled into YCbCr 4:2:0 as FrameScaler::scale_to_yuv420 scales it, written a band of
// rows at a time: what the frame path hands the JPEG encoder. Holds references only; lives for one
// encoding.
class ScaledFrameRows final : public Yuv420Rows {
public:
    ScaledFrameRows(FrameScaler& scaler, const FramePixels& source, FrameSize source_size, FrameSize output_size)
        : m_scaler(scaler), m_source(source), m_source_size(source_size), m_output_size(output_size) {}

    void write(std::uint32_t first, std::uint32_t count, const Yuv420Band& band) noexcept override {
        m_scaler.scale_to_yuv420_rows(m_source, m_source_size, m_output_size, first, count, band);
    }
    void expect(std::uint32_t first, std::uint32_t count) noexcept override {
        m_scaler.prefetch_yuv420_rows(m_source, m_source_size, m_output_size, first, count);
    }

private:
    FrameScaler& m_scaler;
    FramePixels m_source;
    FrameSize m_source_size;
    FrameSize m_output_size;
};

}  // namespace talvane::capture
