#pragma once
// Sums several stereo float streams into one: each input keeps a queue of the frames it has
// delivered; a read takes, for each frame position, the sum of what the inputs hold there. Inputs
// deliver in fragments at slightly different moments, so a read waits until every input that
// delivered lately has its part; an input that has gone quiet (paused, or stalled) is not waited
// for, nor is anyone once a queue holds STREAM_MIXER_MAX_LAG. Pure logic, no PulseAudio; one
// thread at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <span>

namespace talvane::capture::pulse {

using MixerTime = std::chrono::steady_clock::time_point;

// How long an input may deliver nothing before it no longer holds the others back.
inline constexpr std::chrono::milliseconds STREAM_MIXER_QUIET{40};
// The most frames a read waits to gather: 100 ms.
inline constexpr std::size_t STREAM_MIXER_MAX_LAG = 4'800;

class StreamMixer {
public:
    // Queues interleaved stereo frames of input `key`; a null `samples` with a size is a hole,
    // queued as silence.
    void push(std::uint32_t key, const float* samples, std::size_t frames, MixerTime now);
    // Forgets an input and what it queued.
    void remove(std::uint32_t key);
    // The frames the next read gives: the shortest queue of the inputs that delivered within
    // STREAM_MIXER_QUIET of `now`, or the longest queue when none did or one holds the most lag.
    std::size_t ready_frames(MixerTime now) const;
    // Mixes min(ready_frames(now), out.size() / 2) frames into `out` and takes them off the
    // queues (an input short of them contributes what it has); answers that count.
    std::size_t read(std::span<float> out, MixerTime now);

private:
    struct Queue {
        std::deque<float> samples;
        MixerTime last_push;
    };
    std::map<std::uint32_t, Queue> m_queues;
};

}  // namespace talvane::capture::pulse
