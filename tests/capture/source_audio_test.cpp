#include "capture/source_audio.h"

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio_fakes.h"
#include "capture/audio_texts.h"
#include "capture/capture_packets.h"
#include "capture_rig.h"

namespace talvane::capture {
namespace {

using testing::AudioStep;
using testing::failing_announce;
using testing::failing_read;
using testing::step;
using testing::FakeAudioLayer;
using testing::FakeChannel;
using testing::kSessionA;
using testing::status_json;

const std::string kAudioUnavailable = status_json(text::STATUS_AUDIO_ERROR, text::AUDIO_UNAVAILABLE);
const std::string kAudioNotStarted = status_json(text::STATUS_AUDIO_ERROR, text::AUDIO_COULD_NOT_START);

SessionRef new_session(std::shared_ptr<FakeChannel> channel) {
    return std::make_shared<CaptureSession>(std::move(channel), TimePoint{}, FrameLimits{1280, 720});
}

std::vector<std::vector<std::uint8_t>> audio_packets(FakeChannel& channel) {
    std::vector<std::vector<std::uint8_t>> found;
    for (auto& packet : channel.packets()) {
        if (!packet.empty() && packet[0] == PACKET_AUDIO) found.push_back(packet);
    }
    return found;
}

// The script ends with a stop: the last step's read sets the session's stop once it is taken.
void run_until_script_done(FakeAudioLayer& layer, const Result<AudioTarget>& target, const SessionRef& session) {
    std::thread stopper([&layer, session] {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard lock(layer.script->mutex);
                if (layer.script->steps.empty()) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        session->stop.store(true);
    });
    run_source_audio(&layer, target, session);
    stopper.join();
}

struct SizeCase {
    const char* name;
    std::size_t frames;
    std::size_t bytes;
};

TEST(SourceAudio, sends_each_read_as_one_packet_of_one_plus_eight_bytes_a_frame) {
    const SizeCase cases[] = {
        {"one frame", 1, 9},
        {"ten milliseconds", 480, 3841},
        {"exactly one second", 48'000, 384'001},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioLayer layer;
        auto channel = std::make_shared<FakeChannel>();
        layer.script->add(step(c.frames));
        run_until_script_done(layer, AudioTarget{77, true}, new_session(channel));
        const auto packets = audio_packets(*channel);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].size(), c.bytes);
        float left_of_last = 0;
        float right_of_last = 0;
        std::memcpy(&left_of_last, packets[0].data() + 1 + 8 * (c.frames - 1), 4);
        std::memcpy(&right_of_last, packets[0].data() + 5 + 8 * (c.frames - 1), 4);
        EXPECT_EQ(left_of_last, static_cast<float>(c.frames - 1));
        EXPECT_EQ(right_of_last, -static_cast<float>(c.frames - 1));
        EXPECT_TRUE(channel->statuses().empty());
        EXPECT_TRUE(layer.script->released.load());
    }
}

TEST(SourceAudio, sends_only_the_frames_read_when_fewer_came_than_were_announced_and_skips_empty_reads) {
    FakeAudioLayer layer;
    auto channel = std::make_shared<FakeChannel>();
    layer.script->add(step(480, 100));
    layer.script->add(step(480, 0));
    layer.script->add(step(2));
    run_until_script_done(layer, AudioTarget{77, true}, new_session(channel));
    const auto packets = audio_packets(*channel);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].size(), 801u);
    EXPECT_EQ(packets[1].size(), 17u);
}

struct FailureCase {
    const char* name;
    Result<AudioTarget> target;
    bool start_fails;
    AudioStep step;
    bool no_layer;
};

TEST(SourceAudio, ends_the_audio_with_one_audio_error_status_on_every_failure) {
    const FailureCase cases[] = {
        {"the window's process reads 0", make_error("unknown process"), false, AudioStep{}, false},
        {"the capture cannot start", AudioTarget{77, true}, true, AudioStep{}, false},
        {"there is no audio layer", AudioTarget{77, true}, false, AudioStep{}, true},
        {"the frame count cannot be read", AudioTarget{77, true}, false, failing_announce(), false},
        {"a packet of 48,001 frames", AudioTarget{77, true}, false, step(48'001), false},
        {"a read that fails", AudioTarget{77, true}, false, failing_read(480), false},
        {"a read larger than announced", AudioTarget{77, true}, false, step(480, 481), false},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioLayer layer;
        layer.fail_start = c.start_fails;
        layer.script->add(c.step);
        auto channel = std::make_shared<FakeChannel>();
        // No stop: the failure alone must end the thread.
        run_source_audio(c.no_layer ? nullptr : &layer, c.target, new_session(channel));
        EXPECT_EQ(channel->statuses(), std::vector<std::string>{kAudioUnavailable});
        EXPECT_TRUE(audio_packets(*channel).empty());
    }
}

TEST(SourceAudio, the_status_text_is_byte_for_byte_the_one_the_page_expects) {
    EXPECT_EQ(kAudioUnavailable,
              "{\"kind\":\"audio-error\",\"message\":\"Audio is unavailable for this source on this Windows "
              "version. You can share video without audio.\"}");
    EXPECT_EQ(kAudioNotStarted,
              "{\"kind\":\"audio-error\",\"message\":\"Could not start source audio. You can share video without "
              "audio.\"}");
}

TEST(SourceAudio, a_stop_ends_the_audio_within_one_wait_and_without_a_status) {
    FakeAudioLayer layer;
    auto channel = std::make_shared<FakeChannel>();
    const SessionRef session = new_session(channel);
    std::thread audio([&] { run_source_audio(&layer, AudioTarget{77, true}, session); });
    // Let it wait at least once with nothing to send, then stop it.
    for (int i = 0; i < 2000 && layer.script->waits.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(layer.script->waits.load(), 0);
    session->stop.store(true);
    audio.join();
    EXPECT_TRUE(channel->packets().empty());
    EXPECT_TRUE(layer.script->released.load());
}

TEST(SourceAudio, a_send_that_fails_ends_the_audio_without_a_status) {
    FakeAudioLayer layer;
    auto channel = std::make_shared<FakeChannel>();
    channel->refuse.store(true);
    layer.script->add(step(480));
    layer.script->add(step(480));
    // No stop: the failed send alone must end the thread.
    run_source_audio(&layer, AudioTarget{77, true}, new_session(channel));
    EXPECT_EQ(channel->packets().size(), 1u);
    EXPECT_TRUE(channel->statuses().empty());
    EXPECT_EQ(layer.script->steps.size(), 1u);
    EXPECT_TRUE(layer.script->released.load());
}

struct TargetCase {
    const char* name;
    CaptureTarget target;
    std::optional<AudioTarget> expected;
};

TEST(SourceAudio, picks_a_windows_process_tree_or_everything_but_our_own_tree_for_a_screen) {
    const TargetCase cases[] = {
        {"a window", CaptureTarget{SourceKind::window, 102, 4242}, AudioTarget{4242, true}},
        {"a window whose process reads 0", CaptureTarget{SourceKind::window, 102, 0}, std::nullopt},
        {"a screen", CaptureTarget{SourceKind::screen, 11, 0}, AudioTarget{999, false}},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<AudioTarget> target = audio_target_for(c.target, 999);
        ASSERT_EQ(target.ok(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(*target, *c.expected);
        }
    }
}

class SourceAudioShare : public testing::CaptureRig {
protected:
    SourceAudioShare() { context.audio = &audio; }
    FakeAudioLayer audio;
};

TEST_F(SourceAudioShare, a_share_with_audio_starts_the_audio_thread_with_the_windows_process) {
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(kSessionA, channel, "window-4", true).ok());
    EXPECT_EQ(spawner.names, (std::vector<std::string>{"talvane-screen", "talvane-screen-audio"}));
    audio.script->add(step(480));
    ASSERT_TRUE(channel->wait_for_packets(1));
    EXPECT_EQ(audio.seen_targets(), std::vector<AudioTarget>{(AudioTarget{4242, true})});
}

TEST_F(SourceAudioShare, a_share_without_audio_starts_no_audio_thread) {
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(kSessionA, channel, "window-4", false).ok());
    EXPECT_EQ(spawner.names, std::vector<std::string>{"talvane-screen"});
}

TEST_F(SourceAudioShare, audio_packets_keep_coming_while_a_video_packet_awaits_its_acknowledgement) {
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(kSessionA, channel, "screen-1", true).ok());
    auto capture = layer.capture(1);
    ASSERT_TRUE(capture);
    testing::FakeFrame frame(1920, 1080);
    ASSERT_TRUE(capture->deliver(frame).ok());
    const SessionRef session = sessions.find_session(kSessionA);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->awaiting_ack.load());

    for (int i = 0; i < 3; ++i) audio.script->add(step(480));
    ASSERT_TRUE(channel->wait_for_packets(4));
    EXPECT_TRUE(session->awaiting_ack.load());
    EXPECT_EQ(audio_packets(*channel).size(), 3u);
    EXPECT_EQ(audio.seen_targets()[0].include_tree, false);
}

TEST_F(SourceAudioShare, an_audio_thread_that_cannot_be_created_gives_audio_error_and_the_video_goes_on) {
    auto channel = std::make_shared<FakeChannel>();
    // The control thread is created; the audio thread is refused.
    context.spawn_thread = [inner = spawner.spawner()](std::string_view name, std::function<void()> body) {
        if (name == AUDIO_THREAD_NAME) return false;
        return inner(name, std::move(body));
    };
    ASSERT_TRUE(start(kSessionA, channel, "window-4", true).ok());
    EXPECT_EQ(channel->statuses(), std::vector<std::string>{kAudioNotStarted});
    auto capture = layer.capture(1);
    ASSERT_TRUE(capture);
    testing::FakeFrame frame(1920, 1080);
    ASSERT_TRUE(capture->deliver(frame).ok());
    EXPECT_EQ(channel->packets().back()[0], PACKET_VIDEO);
}

}  // namespace
}  // namespace talvane::capture
