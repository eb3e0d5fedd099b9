#include "capture/frame_handler.h"

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "capture/capture_texts.h"
#include "capture_fakes.h"

namespace talvane::capture {
namespace {

using namespace std::chrono_literals;
using testing::FakeChannel;
using testing::FakeClock;
using testing::FakeEncoder;
using testing::FakeFrame;

// One live handler with its session, driven by hand on the test thread.
class LiveHandler : public ::testing::Test {
protected:
    explicit LiveHandler(FrameLimits limits = {1280, 720})
        : session(std::make_shared<CaptureSession>(channel, clock.now(), limits)),
          handler(FrameHandlerFlags{std::nullopt, session}, encoder, clock) {}

    // Delivers a frame; true when it went out as a video packet.
    bool sent(FakeFrame& frame) {
        const std::size_t before = channel->packets().size();
        const Result<FrameVerdict> verdict = handler.on_frame(frame);
        EXPECT_TRUE(verdict.ok());
        return channel->packets().size() > before;
    }
    bool sent(std::uint32_t width = 1920, std::uint32_t height = 1080) {
        FakeFrame frame(width, height);
        return sent(frame);
    }
    void acknowledge() { session->awaiting_ack.store(false); }

    FakeClock clock;
    FakeEncoder encoder;
    std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
    SessionRef session;
    FrameHandler handler;
};

TEST_F(LiveHandler, takes_the_first_frame_at_once_and_sends_it_as_a_video_packet) {
    ASSERT_TRUE(sent());
    const auto packets = channel->packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].size(), 1 + encoder.output_bytes);
    EXPECT_EQ(packets[0][0], 1);
    EXPECT_EQ(packets[0][1], 0xFF);
    EXPECT_EQ(packets[0][2], 0xD8);
    EXPECT_TRUE(session->awaiting_ack.load());
    EXPECT_EQ(encoder.last_quality, 90);
}

TEST_F(LiveHandler, takes_a_frame_only_33_ms_after_the_last_one_taken) {
    struct Case {
        std::chrono::nanoseconds gap;
        bool taken;
    };
    const Case cases[] = {{0ms, false}, {32ms, false}, {33ms - 1ns, false}, {33ms, true}, {1s, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(sent()) << "the frame that starts the case";
        acknowledge();
        clock.advance(c.gap);
        EXPECT_EQ(sent(), c.taken) << c.gap.count() << " ns";
        acknowledge();
        clock.advance(1s);  // the next case starts free
        (void)sent();
        acknowledge();
        clock.advance(1s);
    }
}

TEST_F(LiveHandler, tells_how_long_the_pacing_holds_the_next_frame_back) {
    EXPECT_EQ(handler.time_until_next_frame(), 0ns) << "before the first frame";
    ASSERT_TRUE(sent());
    EXPECT_EQ(handler.time_until_next_frame(), 33ms);
    clock.advance(20ms);
    EXPECT_EQ(handler.time_until_next_frame(), 13ms);
    // Waiting for the acknowledgement is not the pacing's business.
    clock.advance(13ms);
    EXPECT_EQ(handler.time_until_next_frame(), 0ns);
    EXPECT_FALSE(sent()) << "still awaiting the acknowledgement";
    EXPECT_EQ(handler.time_until_next_frame(), 0ns) << "a skipped frame does not restart the pacing";
    acknowledge();
    ASSERT_TRUE(sent());
    EXPECT_EQ(handler.time_until_next_frame(), 33ms);
}

TEST_F(LiveHandler, skips_frames_while_awaiting_acknowledgement_without_reading_them_or_moving_the_pacing) {
    ASSERT_TRUE(sent());
    clock.advance(40ms);
    FakeFrame waiting(1920, 1080);
    EXPECT_FALSE(sent(waiting));
    EXPECT_EQ(waiting.pixel_reads, 0);

    // Had the skipped frame counted for the pacing, a frame 10 ms later would be too early.
    clock.advance(10ms);
    acknowledge();
    EXPECT_TRUE(sent());
}

TEST_F(LiveHandler, skips_frames_of_impossible_sizes_but_counts_them_for_the_pacing) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
    };
    const Case cases[] = {{0, 1080}, {1920, 0}, {16385, 100}, {100, 16385}};
    for (const Case& c : cases) {
        clock.advance(1s);
        FakeFrame odd(c.width, c.height);
        EXPECT_FALSE(sent(odd)) << c.width << "x" << c.height;
        EXPECT_EQ(odd.pixel_reads, 0);
        clock.advance(32ms);
        EXPECT_FALSE(sent()) << "32 ms after a skipped " << c.width << "x" << c.height;
        clock.advance(1ms);
        EXPECT_TRUE(sent()) << "33 ms after a skipped " << c.width << "x" << c.height;
        acknowledge();
    }
}

TEST_F(LiveHandler, takes_frames_of_the_largest_side) {
    EXPECT_TRUE(sent(16384, 16384));
    EXPECT_EQ(encoder.last_width, 720u);
    EXPECT_EQ(encoder.last_height, 720u);
}

TEST_F(LiveHandler, sends_a_jpeg_of_2000000_bytes_and_drops_one_of_2000001) {
    encoder.output_bytes = 2'000'000;
    ASSERT_TRUE(sent());
    EXPECT_EQ(channel->packets().back().size(), 2'000'001u);
    acknowledge();

    clock.advance(33ms);
    encoder.output_bytes = 2'000'001;
    EXPECT_FALSE(sent());
    EXPECT_FALSE(session->awaiting_ack.load());

    clock.advance(33ms);
    encoder.output_bytes = 1000;
    EXPECT_TRUE(sent()) << "a dropped frame leaves the session free for the next one";
}

TEST_F(LiveHandler, sends_a_frame_smaller_than_the_limits_at_its_own_size) {
    ASSERT_TRUE(sent(800, 600));
    EXPECT_EQ(encoder.last_width, 800u);
    EXPECT_EQ(encoder.last_height, 600u);
}

TEST_F(LiveHandler, after_stop_every_frame_only_asks_to_halt) {
    session->stop.store(true);
    for (int i = 0; i < 3; ++i) {
        clock.advance(1s);
        FakeFrame frame(1920, 1080);
        const Result<FrameVerdict> verdict = handler.on_frame(frame);
        ASSERT_TRUE(verdict.ok());
        EXPECT_EQ(*verdict, FrameVerdict::halt);
        EXPECT_EQ(frame.pixel_reads, 0);
    }
    EXPECT_TRUE(channel->packets().empty());
}

TEST_F(LiveHandler, a_failed_send_stops_the_session_and_halts_the_capture) {
    channel->refuse.store(true);
    FakeFrame frame(1920, 1080);
    const Result<FrameVerdict> verdict = handler.on_frame(frame);
    ASSERT_TRUE(verdict.ok());
    EXPECT_EQ(*verdict, FrameVerdict::halt);
    EXPECT_TRUE(session->stop.load());
}

TEST_F(LiveHandler, unreadable_pixels_or_a_failed_encoding_end_the_capture_with_an_error) {
    FakeFrame unreadable(1920, 1080);
    unreadable.unreadable = true;
    EXPECT_FALSE(handler.on_frame(unreadable).ok());

    clock.advance(1s);
    encoder.fail = true;
    FakeFrame frame(1920, 1080);
    EXPECT_FALSE(handler.on_frame(frame).ok());
    EXPECT_TRUE(channel->packets().empty());
}

TEST_F(LiveHandler, a_closed_item_stops_the_session_and_tells_the_page) {
    handler.on_item_closed();
    EXPECT_TRUE(session->stop.load());
    EXPECT_EQ(channel->statuses(), std::vector<std::string>{testing::status_json(text::STATUS_ENDED, text::ITEM_CLOSED)});
}

class LiveHandler480p : public LiveHandler {
protected:
    LiveHandler480p() : LiveHandler(FrameLimits{854, 480}) {}
};

TEST_F(LiveHandler480p, sends_a_full_hd_frame_at_853_by_480) {
    ASSERT_TRUE(sent(1920, 1080));
    EXPECT_EQ(encoder.last_width, 853u);
    EXPECT_EQ(encoder.last_height, 480u);
}

TEST(ThumbnailHandler, hands_over_its_first_frame_once_whatever_its_size_and_ends_the_capture) {
    FakeClock clock;
    FakeEncoder encoder;
    encoder.output_bytes = 3'000'000;
    auto channel = std::make_shared<FakeChannel>();
    auto session = std::make_shared<CaptureSession>(channel, clock.now(), FrameLimits{320, 180});
    auto [sender, receiver] = make_thumbnail_queue();
    FrameHandler handler(FrameHandlerFlags{std::move(sender), session}, encoder, clock);

    FakeFrame frame(1920, 1080);
    const Result<FrameVerdict> verdict = handler.on_frame(frame);
    ASSERT_TRUE(verdict.ok());
    EXPECT_EQ(*verdict, FrameVerdict::halt);
    EXPECT_TRUE(session->stop.load());
    EXPECT_EQ(encoder.last_width, 320u);
    EXPECT_EQ(encoder.last_height, 180u);

    const auto jpeg = receiver.receive_until(clock, clock.now());
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->size(), 3'000'000u);
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_TRUE(channel->packets().empty()) << "a thumbnail never travels as a packet";

    clock.advance(1s);
    FakeFrame second(1920, 1080);
    EXPECT_EQ(*handler.on_frame(second), FrameVerdict::halt);
    EXPECT_EQ(encoder.encodings, 1);
}

}  // namespace
}  // namespace talvane::capture
