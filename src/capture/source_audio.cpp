#include "capture/source_audio.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/audio_texts.h"
#include "capture/capture_packets.h"
#include "capture/capture_threads.h"

namespace talvane::capture {

namespace {

constexpr std::string_view kAudioFailurePrefix = "Source audio failed: ";

// The page hears only its fixed sentence; the reason goes to standard error.
void write_audio_failure(const std::string& reason) {
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(kAudioFailurePrefix.size()), kAudioFailurePrefix.data(),
                 reason.c_str());
    std::fflush(stderr);
}

}  // namespace

Result<AudioTarget> audio_target_for(const CaptureTarget& target, std::uint32_t own_process_id) {
    if (target.kind == SourceKind::screen) {
        return AudioTarget{own_process_id, false};
    }
    if (target.process_id == 0) {
        return make_error("the shared window's process is unknown");
    }
    return AudioTarget{target.process_id, true};
}

void spawn_source_audio(const CaptureContext& context, const CaptureTarget& target, SessionRef session) {
    const Result<AudioTarget> audio_target = audio_target_for(target, static_cast<std::uint32_t>(::getpid()));
    const std::shared_ptr<PageChannel> channel = session->frame_channel;
    bool started = false;
    try {
        started = context.spawn_thread(AUDIO_THREAD_NAME, [layer = context.audio, audio_target, session] {
            run_source_audio(layer, audio_target, session);
        });
    } catch (const std::exception&) {
        started = false;
    }
    if (!started) {
        write_audio_failure("the audio thread did not start");
        send_capture_status(*channel, text::STATUS_AUDIO_ERROR, text::AUDIO_COULD_NOT_START);
    }
}

void run_source_audio(AudioLayer* layer, const Result<AudioTarget>& target, SessionRef session) {
    Status outcome = Status::success();
    if (!target) {
        outcome = make_error(target.error());
    } else if (layer == nullptr) {
        outcome = make_error("no audio layer");
    } else {
        outcome = capture_process_audio(*layer, *target, *session);
    }
    if (!outcome) {
        write_audio_failure(outcome.error());
        send_capture_status(*session->frame_channel, text::STATUS_AUDIO_ERROR, text::AUDIO_UNAVAILABLE);
    }
}

Status capture_process_audio(AudioLayer& layer, const AudioTarget& target, CaptureSession& session) {
    Result<std::unique_ptr<AudioCapture>> capture = layer.start_audio_capture(target);
    if (!capture) {
        return make_error(capture.error());
    }
    // The capture is released (stopped) when it goes out of scope, whatever the loop answers.
    return pump_source_audio(session, **capture);
}

Status pump_source_audio(CaptureSession& session, AudioCapture& capture) {
    for (;;) {
        if (session.stop.load()) {
            return Status::success();
        }
        Result<std::size_t> announced = capture.next_packet_frames();
        if (!announced) {
            return make_error(announced.error());
        }
        const std::size_t n = *announced;
        if (n > MAX_AUDIO_PACKET_FRAMES) {
            return make_error("audio packet too large");
        }
        if (n == 0) {
            capture.wait_for_sound(AUDIO_WAIT_TIMEOUT);
            continue;
        }
        // Read into aligned floats, then packed behind the tag byte (a float at byte 1 would be
        // misaligned).
        std::vector<float> samples(2 * n, 0.0F);
        Result<std::size_t> read = capture.read_packet(samples);
        if (!read) {
            return make_error(read.error());
        }
        const std::size_t m = *read;
        if (m > n) {
            return make_error("audio read does not fit");
        }
        if (m == 0) {
            continue;
        }
        std::optional<std::vector<std::uint8_t>> packet = make_audio_packet(std::span<const float>(samples.data(), 2 * m));
        if (!packet) {
            return make_error("audio packet out of bounds");
        }
        if (!session.frame_channel->send_bytes(std::move(*packet))) {
            return Status::success();
        }
    }
}

}  // namespace talvane::capture
