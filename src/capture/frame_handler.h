#pragma once
// The frame handler of one capture: paces the frames of a live share, lets one frame at a time
// wait for the page's acknowledgement, scales each accepted frame into the session's limits,
// encodes it as JPEG and sends it as a video packet; for a thumbnail it encodes the first accepted
// frame, hands it to the waiting request and ends the capture.
//
// The capture layer builds it on the capture thread with new_frame_handler and calls it there
// only, under its handler lock. It takes no lock of the program; it shares the session's two
// atomic flags with the control thread and the page's heartbeats.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capture/capture_platform.h"
#include "capture/capture_session.h"
#include "capture/frame_scaling.h"

namespace talvane::capture {

inline constexpr std::chrono::nanoseconds MIN_FRAME_INTERVAL = std::chrono::milliseconds(33);
inline constexpr std::uint32_t MAX_FRAME_SIDE = 16384;
inline constexpr std::size_t MAX_FRAME_JPEG_BYTES = 2'000'000;

class FrameHandler final : public FrameSink {
public:
    // `encoder` and `clock` outlive every capture.
    FrameHandler(FrameHandlerFlags flags, JpegEncoder& encoder, CaptureClock& clock);

    Result<FrameVerdict> on_frame(CapturedFrame& frame) override;
    void on_item_closed() override;
    std::chrono::nanoseconds time_until_next_frame() const override;

private:
    std::optional<ThumbnailSender> m_thumbnail_sender;
    SessionRef m_session;
    JpegEncoder& m_encoder;
    CaptureClock& m_clock;
    FrameScaler m_scaler;
    // When the last frame was accepted; one second before creation, so the first frame goes at once.
    TimePoint m_last_frame;
};

// Builds the handler of one capture from the session's flags.
Result<std::unique_ptr<FrameSink>> new_frame_handler(FrameHandlerFlags flags, JpegEncoder& encoder,
                                                     CaptureClock& clock);

}  // namespace talvane::capture
