#include "capture/thumbnails.h"

#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture_texts.h"
#include "capture_rig.h"

namespace talvane::capture {
namespace {

using namespace std::chrono_literals;
using testing::FakeChannel;
using testing::FakeFrame;
using testing::kSessionA;

using Thumbnail = Result<std::vector<std::uint8_t>>;

class Thumbnails : public testing::CaptureRig {
protected:
    // The request runs on a thread of its own, as on the blocking pool.
    std::future<Thumbnail> request(std::string source_id = "screen-1") {
        return std::async(std::launch::async, [this, source_id] { return grab_source_thumbnail(context, source_id); });
    }

    static bool answered(std::future<Thumbnail>& answer) { return answer.wait_for(0s) == std::future_status::ready; }

    // Moves time on poll by poll until the capture has been stopped.
    void until_stopped(testing::FakeCapture& capture) {
        for (int poll = 0; poll < 200 && capture.stops.load() == 0; ++poll) {
            clock.settle(static_cast<std::size_t>(spawner.running()), [&] { return capture.stops.load() > 0; });
            next_poll();
        }
        EXPECT_EQ(capture.stops.load(), 1);
    }
};

TEST_F(Thumbnails, answers_the_first_frame_scaled_into_320_by_180_and_then_stops_the_capture) {
    auto answer = request();
    auto capture = layer.capture(1);
    ASSERT_TRUE(capture);
    FakeFrame frame(1920, 1080);
    const Result<FrameVerdict> verdict = capture->deliver(frame);
    ASSERT_TRUE(verdict.ok());
    EXPECT_EQ(*verdict, FrameVerdict::halt);

    Thumbnail jpeg = answer.get();
    ASSERT_TRUE(jpeg.ok());
    EXPECT_EQ(jpeg->size(), encoder.output_bytes);
    EXPECT_EQ(encoder.last_width, 320u);
    EXPECT_EQ(encoder.last_height, 180u);
    until_stopped(*capture);
}

TEST_F(Thumbnails, encodes_a_small_source_at_its_own_size_and_answers_a_jpeg_of_any_length) {
    encoder.output_bytes = 3'000'000;
    auto answer = request("window-3");
    auto capture = layer.capture(1);
    FakeFrame frame(200, 100);
    ASSERT_TRUE(capture->deliver(frame).ok());
    Thumbnail jpeg = answer.get();
    ASSERT_TRUE(jpeg.ok());
    EXPECT_EQ(jpeg->size(), 3'000'000u);
    EXPECT_EQ(encoder.last_width, 200u);
    EXPECT_EQ(encoder.last_height, 100u);
}

TEST_F(Thumbnails, a_third_request_is_refused_at_once_while_two_wait) {
    auto first = request();
    auto second = request();
    // Two requests waiting for their frames and two control threads watching.
    ASSERT_TRUE(clock.settle(4));

    Thumbnail third = grab_source_thumbnail(context, "screen-1");
    ASSERT_FALSE(third.ok());
    EXPECT_EQ(third.error(), text::THUMBNAILS_BUSY);
    EXPECT_FALSE(answered(first));
    EXPECT_FALSE(answered(second));

    FakeFrame frame(1920, 1080);
    ASSERT_TRUE(layer.capture(1)->deliver(frame).ok());
    ASSERT_TRUE(layer.capture(2)->deliver(frame).ok());
    EXPECT_TRUE(first.get().ok());
    EXPECT_TRUE(second.get().ok());

    auto fourth = request();
    ASSERT_TRUE(layer.capture(3));
    ASSERT_TRUE(layer.capture(3)->deliver(frame).ok());
    EXPECT_TRUE(fourth.get().ok()) << "a finished request lets the next one through the gate";
}

TEST_F(Thumbnails, a_source_without_a_frame_answers_preview_unavailable_after_3_seconds) {
    const TimePoint asked = clock.now();
    auto answer = request();
    auto capture = layer.capture(1);
    ASSERT_TRUE(clock.settle(2));
    clock.advance(THUMBNAIL_TIMEOUT - 1ns);
    ASSERT_TRUE(clock.settle(2));
    EXPECT_FALSE(answered(answer));
    clock.advance(1ns);

    Thumbnail result = answer.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), text::PREVIEW_UNAVAILABLE);
    EXPECT_EQ(clock.now() - asked, THUMBNAIL_TIMEOUT);
    until_stopped(*capture);
}

TEST_F(Thumbnails, a_capture_that_cannot_start_answers_preview_unavailable_without_waiting_out_the_time) {
    layer.fail_start.store(true);
    const TimePoint asked = clock.now();
    Thumbnail result = request().get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), text::PREVIEW_UNAVAILABLE);
    EXPECT_EQ(clock.now(), asked);
}

TEST_F(Thumbnails, a_control_thread_that_cannot_be_created_answers_could_not_start) {
    spawner.refuse.store(true);
    Thumbnail result = grab_source_thumbnail(context, "screen-1");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), text::COULD_NOT_START);
}

TEST_F(Thumbnails, an_id_of_a_list_older_than_300_seconds_starts_no_capture) {
    clock.advance(SOURCE_LIST_MAX_AGE + 1s);
    Thumbnail result = grab_source_thumbnail(context, "screen-1");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), text::LIST_TOO_OLD);
    EXPECT_EQ(layer.started(), 0u);
}

TEST_F(Thumbnails, neither_touch_the_running_share_nor_end_with_a_stop_of_all_sessions) {
    auto share_channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(testing::kSessionA, share_channel).ok());
    auto share = layer.capture(1);
    // The share's control thread is asleep until the next poll: the stop below leaves its ended
    // status for that poll, so any packet on its channel came from the thumbnail.
    watching(1);

    auto answer = request("window-4");
    auto thumbnail_capture = layer.capture(2);
    EXPECT_EQ(sessions.session_ids(), std::vector<std::string>{kSessionA});

    sessions.stop_all_capture_sessions();
    FakeFrame frame(1920, 1080);
    ASSERT_TRUE(thumbnail_capture->deliver(frame).ok());
    EXPECT_TRUE(answer.get().ok());
    EXPECT_TRUE(share_channel->packets().empty());
}

}  // namespace
}  // namespace talvane::capture
