#pragma once
// What source audio asks of the platform: a layer that captures the sound of one process tree, or
// of everything but one process tree, as interleaved stereo float32 at 48,000 frames a second.
// The PulseAudio adapter (capture/pulse/) implements it; tests use a fake. The audio logic
// includes this header and nothing of the platform.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"

namespace talvane::capture {

// Whose sound a share carries.
struct AudioTarget {
    // The process whose sound is captured (include_tree) or left out (not include_tree).
    std::uint32_t process_id = 0;
    // true: that process and its descendants; false: everything except them.
    bool include_tree = true;
    friend bool operator==(const AudioTarget&, const AudioTarget&) = default;
};

// One running audio capture. Built, used and released on the audio thread only.
class AudioCapture {
public:
    // Stops the capture and lets go of every handle it holds.
    virtual ~AudioCapture() = default;
    // The number of frames the next read would give; 0 when nothing is ready. An error when the
    // capture has failed.
    virtual Result<std::size_t> next_packet_frames() = 0;
    // Waits until sound may be ready or `timeout` has passed, whichever comes first. Whatever ends
    // the wait, the caller simply asks again.
    virtual void wait_for_sound(std::chrono::milliseconds timeout) = 0;
    // Reads the ready frames into `out` (2 floats a frame) and answers how many it wrote; 0 when
    // nothing was ready. An error when the read fails or more frames are ready than `out` holds.
    virtual Result<std::size_t> read_packet(std::span<float> out) = 0;
};

// Starts audio captures. Called on audio threads, possibly several at a time.
class AudioLayer {
public:
    virtual ~AudioLayer() = default;
    // An error when the capture cannot be set up.
    virtual Result<std::unique_ptr<AudioCapture>> start_audio_capture(const AudioTarget& target) = 0;
};

}  // namespace talvane::capture
