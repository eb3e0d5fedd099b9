#pragma once
// A fake audio layer for the source-audio tests: each capture plays a script of steps the test
// writes (frames announced, frames delivered, failures); with no step left it announces nothing
// and its wait sleeps until the test adds a step or the time-out passes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/audio_platform.h"

namespace talvane::capture::testing {

struct AudioStep {
    std::size_t announced = 0;
    // Frames the read gives; by default what was announced.
    std::optional<std::size_t> delivered;
    bool announce_fails = false;
    bool read_fails = false;
};

inline AudioStep step(std::size_t announced, std::optional<std::size_t> delivered = std::nullopt) {
    AudioStep made;
    made.announced = announced;
    made.delivered = delivered;
    return made;
}
inline AudioStep failing_announce() {
    AudioStep made;
    made.announce_fails = true;
    return made;
}
inline AudioStep failing_read(std::size_t announced) {
    AudioStep made = step(announced);
    made.read_fails = true;
    return made;
}

// What one fake capture does and what it saw. Shared by the test and the capture.
struct FakeAudioScript {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<AudioStep> steps;
    std::atomic<int> waits{0};
    std::atomic<bool> released{false};

    void add(AudioStep step) {
        {
            std::lock_guard lock(mutex);
            steps.push_back(step);
        }
        changed.notify_all();
    }
};

// Frame k of a delivery carries k as its left sample and -k as its right one.
class FakeAudioCapture final : public AudioCapture {
public:
    explicit FakeAudioCapture(std::shared_ptr<FakeAudioScript> script) : m_script(std::move(script)) {}
    ~FakeAudioCapture() override { m_script->released.store(true); }

    Result<std::size_t> next_packet_frames() override {
        std::lock_guard lock(m_script->mutex);
        if (m_script->steps.empty()) return std::size_t{0};
        const AudioStep& step = m_script->steps.front();
        if (step.announce_fails) return make_error("announce failed");
        return step.announced;
    }
    void wait_for_sound(std::chrono::milliseconds timeout) override {
        m_script->waits.fetch_add(1);
        std::unique_lock lock(m_script->mutex);
        m_script->changed.wait_for(lock, timeout, [this] { return !m_script->steps.empty(); });
    }
    Result<std::size_t> read_packet(std::span<float> out) override {
        std::lock_guard lock(m_script->mutex);
        if (m_script->steps.empty()) return std::size_t{0};
        const AudioStep step = m_script->steps.front();
        m_script->steps.pop_front();
        if (step.read_fails) return make_error("read failed");
        const std::size_t frames = step.delivered.value_or(step.announced);
        if (frames * 2 > out.size()) return make_error("does not fit");
        for (std::size_t k = 0; k < frames; ++k) {
            out[2 * k] = static_cast<float>(k);
            out[2 * k + 1] = -static_cast<float>(k);
        }
        return frames;
    }

private:
    std::shared_ptr<FakeAudioScript> m_script;
};

class FakeAudioLayer final : public AudioLayer {
public:
    Result<std::unique_ptr<AudioCapture>> start_audio_capture(const AudioTarget& target) override {
        std::lock_guard lock(m_mutex);
        targets.push_back(target);
        if (fail_start) return make_error("no loopback");
        return std::unique_ptr<AudioCapture>(std::make_unique<FakeAudioCapture>(script));
    }

    std::vector<AudioTarget> seen_targets() {
        std::lock_guard lock(m_mutex);
        return targets;
    }

    std::shared_ptr<FakeAudioScript> script = std::make_shared<FakeAudioScript>();
    bool fail_start = false;

private:
    std::mutex m_mutex;
    std::vector<AudioTarget> targets;
};

}  // namespace talvane::capture::testing
