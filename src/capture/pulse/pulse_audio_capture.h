#pragma once
// One audio capture on PulseAudio: its own threaded main loop and context; one record stream per
// captured sink input, on that input's sink monitor with pa_stream_set_monitor_stream, so only that
// input's sound is recorded and no stream is moved; sink inputs are followed as they come and go.
// Which inputs: those whose application.process.id is in the target's process tree
// (include_tree), or all those that are not (screen). Everything arrives as float32le, 48,000 Hz,
// stereo (the server converts) and is summed into one stream.

#include <memory>

#include "capture/audio_platform.h"

namespace talvane::capture::pulse {

// The record streams ask for fragments of this many frames (10 ms): packets come that often.
inline constexpr std::uint32_t FRAGMENT_FRAMES = 480;

// Connects and starts capturing; an error when the server cannot be reached or refuses.
Result<std::unique_ptr<AudioCapture>> start_pulse_audio_capture(const AudioTarget& target);

}  // namespace talvane::capture::pulse
