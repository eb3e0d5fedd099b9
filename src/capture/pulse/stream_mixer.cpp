#include "capture/pulse/stream_mixer.h"

#include <algorithm>
#include <limits>

namespace talvane::capture::pulse {

void StreamMixer::push(std::uint32_t key, const float* samples, std::size_t frames, MixerTime now) {
    Queue& queue = m_queues[key];
    queue.last_push = now;
    if (samples == nullptr) {
        queue.samples.insert(queue.samples.end(), 2 * frames, 0.0F);
    } else {
        queue.samples.insert(queue.samples.end(), samples, samples + 2 * frames);
    }
}

void StreamMixer::remove(std::uint32_t key) { m_queues.erase(key); }

std::size_t StreamMixer::ready_frames(MixerTime now) const {
    std::size_t longest = 0;
    std::size_t shortest_live = std::numeric_limits<std::size_t>::max();
    for (const auto& [key, queue] : m_queues) {
        const std::size_t frames = queue.samples.size() / 2;
        longest = std::max(longest, frames);
        if (now - queue.last_push < STREAM_MIXER_QUIET) {
            shortest_live = std::min(shortest_live, frames);
        }
    }
    if (shortest_live == std::numeric_limits<std::size_t>::max() || longest >= STREAM_MIXER_MAX_LAG) {
        return longest;
    }
    return shortest_live;
}

std::size_t StreamMixer::read(std::span<float> out, MixerTime now) {
    const std::size_t frames = std::min(ready_frames(now), out.size() / 2);
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(2 * frames), 0.0F);
    for (auto& [key, queue] : m_queues) {
        const std::size_t taken = std::min(queue.samples.size(), 2 * frames);
        for (std::size_t i = 0; i < taken; ++i) {
            out[i] += queue.samples[i];
        }
        queue.samples.erase(queue.samples.begin(), queue.samples.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    return frames;
}

}  // namespace talvane::capture::pulse
