#pragma once
// The program's audio layer on PulseAudio (or PipeWire's pulse server). It holds no connection of
// its own: each capture opens one and closes it when released, so nothing of a capture outlives
// it on the server, and a crash leaves the user's routing as it was (no stream is ever moved).

#include "capture/audio_platform.h"

namespace talvane::capture::pulse {

class PulseAudioLayer final : public AudioLayer {
public:
    Result<std::unique_ptr<AudioCapture>> start_audio_capture(const AudioTarget& target) override;
};

// The process's layer, created on first use; lives for the process. Any thread.
AudioLayer& pulse_audio_layer();

}  // namespace talvane::capture::pulse
