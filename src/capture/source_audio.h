#pragma once
// Source audio: the audio thread "talvane-screen-audio" of a share started with audio. It captures
// the sound of the shared window's process tree, or for a screen everything but this program's
// own process tree, and sends it on the session's channel as audio packets until the session
// stops. A failure never stops the video: it ends the audio with one "audio-error" status; a send
// that fails ends it silently. Audio packets never wait for the page's video acknowledgements.

#include <chrono>
#include <cstdint>

#include "base/result.h"
#include "capture/audio_platform.h"
#include "capture/capture_context.h"
#include "capture/capture_session.h"

namespace talvane::capture {

// AUDIO_WAIT_TIMEOUT: the longest the audio thread sleeps with nothing to send, and so the longest
// a stop waits for it.
inline constexpr std::chrono::milliseconds AUDIO_WAIT_TIMEOUT{50};

// The audio target of a resolved source: a window's owning process and its descendants (an error
// when the process is unknown, 0), or everything but `own_process_id`'s tree for a screen.
Result<AudioTarget> audio_target_for(const CaptureTarget& target, std::uint32_t own_process_id);

// Starts the audio thread of `session` through context.spawn_thread. When the thread cannot be
// created, sends "audio-error" with "Could not start source audio…" on the session's channel.
// Called by the session's start, with the table lock held; never waits for the thread.
void spawn_source_audio(const CaptureContext& context, const CaptureTarget& target, SessionRef session);

// The body of the audio thread. `layer` may be null (no audio layer in this build of the
// context): that is a failure like any other. Sends at most one status.
void run_source_audio(AudioLayer* layer, const Result<AudioTarget>& target, SessionRef session);

// Captures until the session stops or its channel fails (success), or until the first failure.
Status capture_process_audio(AudioLayer& layer, const AudioTarget& target, CaptureSession& session);

// The capture loop over a running capture.
Status pump_source_audio(CaptureSession& session, AudioCapture& capture);

}  // namespace talvane::capture
