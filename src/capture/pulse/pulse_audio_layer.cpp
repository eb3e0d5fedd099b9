#include "capture/pulse/pulse_audio_layer.h"

#include "capture/pulse/pulse_audio_capture.h"

namespace talvane::capture::pulse {

Result<std::unique_ptr<AudioCapture>> PulseAudioLayer::start_audio_capture(const AudioTarget& target) {
    return start_pulse_audio_capture(target);
}

AudioLayer& pulse_audio_layer() {
    static PulseAudioLayer layer;
    return layer;
}

}  // namespace talvane::capture::pulse
