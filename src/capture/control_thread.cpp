#include "capture/control_thread.h"

#include <memory>
#include <string>
#include <utility>

#include "capture/capture_packets.h"
#include "capture/capture_texts.h"
#include "capture/frame_handler.h"

namespace talvane::capture {
namespace {

enum class Watch { go_on, end };

// One pass of the watch loop's tests, in their fixed order.
Watch watch_once(CaptureSession& session, const CaptureControl& control, const CaptureClock& clock) {
    if (session.stop.load() || control.has_ended()) {
        return Watch::end;
    }
    auto last_heartbeat = session.last_heartbeat.lock();
    if (!last_heartbeat) {
        return Watch::end;
    }
    return clock.now() - **last_heartbeat >= HEARTBEAT_TIMEOUT ? Watch::end : Watch::go_on;
}

}  // namespace

Status spawn_capture_thread(const CaptureContext& context, const CaptureTarget& target, FrameHandlerFlags flags) {
    // A ThreadSpawner takes copyable bodies; the flags hold the move-only thumbnail sender.
    auto shared_flags = std::make_shared<FrameHandlerFlags>(std::move(flags));
    const bool started = context.spawn_thread(
        CONTROL_THREAD_NAME,
        [&layer = context.layer, &encoder = context.encoder, &clock = context.clock, target, shared_flags] {
            run_capture_session(layer, encoder, clock, target, std::move(*shared_flags));
        });
    if (!started) {
        return make_error(std::string(text::COULD_NOT_START));
    }
    return Status::success();
}

void run_capture_session(CaptureLayer& layer, JpegEncoder& encoder, CaptureClock& clock, const CaptureTarget& target,
                         FrameHandlerFlags flags) {
    const SessionRef session = flags.session;

    // The factory runs once on the capture thread; the layer lets go of it (and so of a
    // thumbnail's sender) when the start fails or the capture is released.
    auto factory_flags = std::make_shared<FrameHandlerFlags>(std::move(flags));
    FrameSinkFactory make_sink = [factory_flags, &encoder, &clock] {
        return new_frame_handler(std::move(*factory_flags), encoder, clock);
    };
    factory_flags = nullptr;

    Result<std::unique_ptr<CaptureControl>> started = layer.start_capture(target, std::move(make_sink));
    if (!started) {
        session->stop.store(true);
        send_capture_status(*session->frame_channel, text::STATUS_ERROR, text::CAPTURE_FAILED);
        return;
    }
    std::unique_ptr<CaptureControl> control = std::move(started).value();

    while (watch_once(*session, *control, clock) == Watch::go_on) {
        clock.sleep_until(clock.now() + HEARTBEAT_POLL_INTERVAL);
    }

    session->stop.store(true);
    control->stop();
    control.reset();
    send_capture_status(*session->frame_channel, text::STATUS_ENDED, text::SHARING_STOPPED);
}

}  // namespace talvane::capture
