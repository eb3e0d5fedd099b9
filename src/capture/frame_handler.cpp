#include "capture/frame_handler.h"

#include <utility>

#include "capture/capture_packets.h"
#include "capture/capture_texts.h"

namespace talvane::capture {

FrameHandler::FrameHandler(FrameHandlerFlags flags, JpegEncoder& encoder, CaptureClock& clock)
    : m_thumbnail_sender(std::move(flags.thumbnail_sender)),
      m_session(std::move(flags.session)),
      m_encoder(encoder),
      m_clock(clock),
      m_last_frame(clock.now() - std::chrono::seconds(1)) {}

Result<FrameVerdict> FrameHandler::on_frame(CapturedFrame& frame) {
    CaptureSession& session = *m_session;
    if (session.stop.load()) {
        return FrameVerdict::halt;
    }

    // Pacing and acknowledgement come before the pixels are read: a skipped frame costs no copy.
    const TimePoint now = m_clock.now();
    if (now - m_last_frame < MIN_FRAME_INTERVAL) {
        return FrameVerdict::keep_capturing;
    }
    if (session.awaiting_ack.load()) {
        return FrameVerdict::keep_capturing;
    }
    // A frame the size check below skips still counts for the pacing.
    m_last_frame = now;

    const std::uint32_t width = frame.width();
    const std::uint32_t height = frame.height();
    if (width < 1 || width > MAX_FRAME_SIDE || height < 1 || height > MAX_FRAME_SIDE) {
        return FrameVerdict::keep_capturing;
    }
    const FrameSize output = fit_frame_size(width, height, session.max_width, session.max_height);

    Result<FramePixels> pixels = frame.pixels();
    if (!pixels) {
        return make_error(pixels.error());
    }
    // Scaled band by band as the encoder takes the rows: the scaled frame is never held whole.
    ScaledFrameRows rows(m_scaler, *pixels, FrameSize{width, height}, output);

    // The JPEG is written after the tag byte, so a live frame's packet needs no second copy.
    std::vector<std::uint8_t> packet{PACKET_VIDEO};
    const Status encoded = m_encoder.encode_yuv420_rows(output.width, output.height, rows, JPEG_QUALITY, packet);
    if (!encoded) {
        return make_error(encoded.error());
    }

    if (m_thumbnail_sender) {
        ThumbnailSender sender = std::move(*m_thumbnail_sender);
        m_thumbnail_sender.reset();
        packet.erase(packet.begin());
        std::move(sender).send(std::move(packet));
        session.stop.store(true);
        return FrameVerdict::halt;
    }

    if (packet.size() - 1 > MAX_FRAME_JPEG_BYTES) {
        return FrameVerdict::keep_capturing;
    }
    // Set before the send, so the page's acknowledgement of this packet always finds it set.
    session.awaiting_ack.store(true);
    if (!session.frame_channel->send_bytes(std::move(packet))) {
        session.stop.store(true);
        return FrameVerdict::halt;
    }
    return FrameVerdict::keep_capturing;
}

void FrameHandler::on_item_closed() {
    m_session->stop.store(true);
    send_capture_status(*m_session->frame_channel, text::STATUS_ENDED, text::ITEM_CLOSED);
}

std::chrono::nanoseconds FrameHandler::time_until_next_frame() const {
    const auto since_last = m_clock.now() - m_last_frame;
    return since_last < MIN_FRAME_INTERVAL ? MIN_FRAME_INTERVAL - since_last : std::chrono::nanoseconds{};
}

Result<std::unique_ptr<FrameSink>> new_frame_handler(FrameHandlerFlags flags, JpegEncoder& encoder,
                                                     CaptureClock& clock) {
    return std::unique_ptr<FrameSink>(std::make_unique<FrameHandler>(std::move(flags), encoder, clock));
}

}  // namespace talvane::capture
