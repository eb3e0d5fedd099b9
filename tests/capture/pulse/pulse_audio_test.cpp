#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../capture_fakes.h"
#include "capture/audio_texts.h"
#include "capture/capture_packets.h"
#include "capture/pulse/pulse_audio_layer.h"
#include "capture/source_audio.h"
#include "pulse_server.h"

namespace talvane::capture::pulse {
namespace {

using namespace std::chrono_literals;
using capture::testing::FakeChannel;
using capture::testing::goertzel_amplitude;
using capture::testing::PulseServer;
using capture::testing::run_output;

// A tone that is there reads about 0.3; one that is not, about nothing.
constexpr double kPresent = 0.1;
constexpr double kAbsent = 0.02;

class PulseSourceAudio : public ::testing::Test {
protected:
    void SetUp() override {
        if (run_output("command -v pulseaudio").empty()) GTEST_SKIP() << "pulseaudio is not installed";
        server = std::make_unique<PulseServer>();
        ASSERT_TRUE(server->ready()) << "the test's PulseAudio server did not start";
        modules_before = run_output("pactl list short modules");
    }
    void TearDown() override {
        if (session) session->stop.store(true);
        if (audio_thread.joinable()) audio_thread.join();
        server.reset();
    }

    // Starts the audio thread's body on a thread of the test, as the session start does.
    void start_audio(AudioTarget target) {
        channel = std::make_shared<FakeChannel>();
        session = std::make_shared<CaptureSession>(channel, TimePoint{}, FrameLimits{1280, 720});
        audio_done = std::make_shared<std::promise<void>>();
        audio_thread = std::thread([target, session = session, done = audio_done] {
            run_source_audio(&pulse_audio_layer(), target, session);
            done->set_value();
        });
    }

    // The mono samples of the audio packets, once at least `seconds` of sound have come after
    // the first `skip_seconds`.
    std::vector<float> collect(double seconds, double skip_seconds = 0.3) {
        const auto wanted = static_cast<std::size_t>((seconds + skip_seconds) * 48'000);
        std::vector<float> mono;
        std::size_t seen_packets = 0;
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        while (mono.size() < wanted && std::chrono::steady_clock::now() < give_up) {
            const auto packets = channel->packets();
            for (; seen_packets < packets.size(); ++seen_packets) {
                const auto& packet = packets[seen_packets];
                if (packet.empty() || packet[0] != PACKET_AUDIO) continue;
                EXPECT_EQ((packet.size() - 1) % 8, 0u);
                for (std::size_t at = 1; at + 8 <= packet.size(); at += 8) {
                    float left = 0;
                    float right = 0;
                    std::memcpy(&left, packet.data() + at, 4);
                    std::memcpy(&right, packet.data() + at + 4, 4);
                    mono.push_back((left + right) / 2);
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        const auto skip = static_cast<std::size_t>(skip_seconds * 48'000);
        if (mono.size() <= skip) return {};
        return std::vector<float>(mono.begin() + static_cast<std::ptrdiff_t>(skip), mono.end());
    }

    // Stops the share; the audio thread must end by itself, and nothing of it stays on the server.
    void stop_and_check_the_server_is_clean() {
        session->stop.store(true);
        ASSERT_EQ(audio_done->get_future().wait_for(10s), std::future_status::ready) << "the audio thread did not end";
        audio_thread.join();
        EXPECT_TRUE(channel->statuses().empty());
        EXPECT_EQ(run_output("pactl list short source-outputs"), "");
        EXPECT_EQ(run_output("pactl list short modules"), modules_before);
    }

    std::unique_ptr<PulseServer> server;
    std::string modules_before;
    std::shared_ptr<FakeChannel> channel;
    SessionRef session;
    std::thread audio_thread;
    std::shared_ptr<std::promise<void>> audio_done;
};

TEST_F(PulseSourceAudio, a_window_target_carries_the_sound_of_its_process_tree_and_not_another_processs) {
    const std::string a = server->tone_file(440);
    const std::string b = server->tone_file(1000);
    // The capture starts before anyone plays: it must pick the streams up as they appear.
    const pid_t window_process = server->play_under_shell(a);
    ASSERT_GT(window_process, 0);
    start_audio(AudioTarget{static_cast<std::uint32_t>(window_process), true});
    ASSERT_GT(server->play_as_child(b), 0);
    ASSERT_TRUE(server->wait_for_sink_inputs(2));

    const std::vector<float> sound = collect(1.0);
    ASSERT_FALSE(sound.empty());
    RecordProperty("amplitude_440", std::to_string(goertzel_amplitude(sound, 440)));
    RecordProperty("amplitude_1000", std::to_string(goertzel_amplitude(sound, 1000)));
    EXPECT_GT(goertzel_amplitude(sound, 440), kPresent);
    EXPECT_LT(goertzel_amplitude(sound, 1000), kAbsent);
    stop_and_check_the_server_is_clean();
}

TEST_F(PulseSourceAudio, a_screen_target_carries_every_other_process_but_not_our_own_tree) {
    ASSERT_GT(server->play_outside_our_tree(server->tone_file(440)), 0);
    ASSERT_GT(server->play_outside_our_tree(server->tone_file(1000)), 0);
    ASSERT_GT(server->play_as_child(server->tone_file(2500)), 0);
    ASSERT_TRUE(server->wait_for_sink_inputs(3));
    start_audio(AudioTarget{static_cast<std::uint32_t>(getpid()), false});

    const std::vector<float> sound = collect(1.0);
    ASSERT_FALSE(sound.empty());
    RecordProperty("amplitude_440", std::to_string(goertzel_amplitude(sound, 440)));
    RecordProperty("amplitude_1000", std::to_string(goertzel_amplitude(sound, 1000)));
    RecordProperty("amplitude_2500", std::to_string(goertzel_amplitude(sound, 2500)));
    EXPECT_GT(goertzel_amplitude(sound, 440), kPresent);
    EXPECT_GT(goertzel_amplitude(sound, 1000), kPresent);
    EXPECT_LT(goertzel_amplitude(sound, 2500), kAbsent);
    stop_and_check_the_server_is_clean();
}

TEST_F(PulseSourceAudio, a_window_target_with_nothing_playing_sends_nothing_and_stops_cleanly) {
    const std::string clients_before = run_output("pactl list short clients | wc -l");
    start_audio(AudioTarget{static_cast<std::uint32_t>(getpid()) + 100'000u, true});
    // The audio thread is on the server once it is one of its clients; from then on no packet may
    // come, for a while long enough for the mixer to have sent several.
    const auto connected_by = std::chrono::steady_clock::now() + 10s;
    while (run_output("pactl list short clients | wc -l") == clients_before &&
           std::chrono::steady_clock::now() < connected_by) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(run_output("pactl list short clients | wc -l"), clients_before) << "the audio thread never connected";
    const auto quiet_until = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < quiet_until) {
        ASSERT_TRUE(channel->packets().empty()) << "a packet came with nothing playing";
        std::this_thread::sleep_for(10ms);
    }
    stop_and_check_the_server_is_clean();
}

TEST_F(PulseSourceAudio, a_server_that_cannot_be_reached_ends_the_audio_with_audio_error) {
    setenv("PULSE_SERVER", ("unix:" + server->dir() + "/nobody-here").c_str(), 1);
    start_audio(AudioTarget{static_cast<std::uint32_t>(getpid()), false});
    ASSERT_EQ(audio_done->get_future().wait_for(10s), std::future_status::ready);
    audio_thread.join();
    EXPECT_EQ(channel->statuses(),
              std::vector<std::string>{capture::testing::status_json(text::STATUS_AUDIO_ERROR, text::AUDIO_UNAVAILABLE)});
}

}  // namespace
}  // namespace talvane::capture::pulse
