#include "capture/pulse/stream_mixer.h"

#include <vector>

#include <gtest/gtest.h>

namespace talvane::capture::pulse {
namespace {

using namespace std::chrono_literals;

const MixerTime t0{std::chrono::seconds(100)};

TEST(StreamMixer, sums_the_inputs_frame_by_frame) {
    StreamMixer mixer;
    const std::vector<float> a{1, 2, 3, 4};
    const std::vector<float> b{10, 20, 30, 40};
    mixer.push(1, a.data(), 2, t0);
    mixer.push(2, b.data(), 2, t0);
    EXPECT_EQ(mixer.ready_frames(t0), 2u);
    std::vector<float> out(4, -1);
    EXPECT_EQ(mixer.read(out, t0), 2u);
    EXPECT_EQ(out, (std::vector<float>{11, 22, 33, 44}));
    EXPECT_EQ(mixer.ready_frames(t0), 0u);
}

struct ReadyCase {
    const char* name;
    std::chrono::milliseconds short_input_age;
    std::size_t long_frames;
    std::size_t ready;
};

TEST(StreamMixer, waits_for_an_input_that_delivered_lately_but_not_for_a_quiet_one_nor_beyond_the_lag) {
    const ReadyCase cases[] = {
        {"both delivered just now", 0ms, 480, 240},
        {"the short one went quiet", STREAM_MIXER_QUIET, 480, 480},
        {"the long one holds the most lag", 0ms, STREAM_MIXER_MAX_LAG, STREAM_MIXER_MAX_LAG},
    };
    for (const ReadyCase& c : cases) {
        SCOPED_TRACE(c.name);
        StreamMixer mixer;
        const std::vector<float> long_input(2 * c.long_frames, 1.0F);
        const std::vector<float> short_input(2 * 240, 2.0F);
        mixer.push(1, short_input.data(), 240, t0 - c.short_input_age);
        mixer.push(2, long_input.data(), c.long_frames, t0);
        EXPECT_EQ(mixer.ready_frames(t0), c.ready);
    }
}

TEST(StreamMixer, queues_a_hole_as_silence_and_reads_no_more_than_fits) {
    StreamMixer mixer;
    mixer.push(1, nullptr, 4, t0);
    std::vector<float> out(4, -1);
    EXPECT_EQ(mixer.read(out, t0), 2u);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(mixer.ready_frames(t0), 2u);
}

TEST(StreamMixer, forgets_an_input_that_is_removed) {
    StreamMixer mixer;
    const std::vector<float> a{1, 1};
    mixer.push(7, a.data(), 1, t0);
    mixer.remove(7);
    EXPECT_EQ(mixer.ready_frames(t0), 0u);
}

}  // namespace
}  // namespace talvane::capture::pulse
