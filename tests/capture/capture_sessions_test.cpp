#include "capture/capture_sessions.h"

#include <memory>
#include <stdexcept>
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
using testing::kSessionB;
using testing::status_json;

const std::string kStopped = status_json(text::STATUS_ENDED, text::SHARING_STOPPED);

class CaptureSessions : public testing::CaptureRig {};

TEST_F(CaptureSessions, a_start_registers_the_session_and_captures_the_resolved_source_on_a_named_thread) {
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(kSessionA, channel, "window-4").ok());
    auto capture = layer.capture(1);
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->target, (CaptureTarget{SourceKind::window, 102}));
    EXPECT_EQ(sessions.session_ids(), std::vector<std::string>{kSessionA});
    EXPECT_EQ(spawner.names, std::vector<std::string>{"talvane-screen"});

    FakeFrame frame(1920, 1080);
    ASSERT_TRUE(capture->deliver(frame).ok());
    ASSERT_EQ(channel->packets().size(), 1u);
    EXPECT_EQ(channel->packets()[0][0], 1);
}

TEST_F(CaptureSessions, a_second_start_stops_the_first_which_ends_with_one_stopped_status) {
    auto first = std::make_shared<FakeChannel>();
    auto second = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(kSessionA, first).ok());
    auto first_capture = layer.capture(1);
    watching(1);
    ASSERT_TRUE(start(kSessionB, second).ok());
    ASSERT_TRUE(layer.capture(2));

    next_poll();
    ASSERT_TRUE(first->wait_for_packets(1));
    EXPECT_EQ(first->statuses(), std::vector<std::string>{kStopped});
    EXPECT_EQ(first_capture->stops.load(), 1);
    EXPECT_EQ(sessions.session_ids(), std::vector<std::string>{kSessionB});
    EXPECT_TRUE(second->packets().empty());
}

TEST_F(CaptureSessions, a_start_with_the_id_of_the_running_session_replaces_it) {
    auto first = std::make_shared<FakeChannel>();
    auto second = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(kSessionA, first).ok());
    const SessionRef old_session = sessions.find_session(kSessionA);
    watching(1);
    ASSERT_TRUE(start(kSessionA, second).ok());
    ASSERT_TRUE(layer.capture(2));
    EXPECT_TRUE(old_session->stop.load());
    EXPECT_NE(sessions.find_session(kSessionA), old_session);

    next_poll();
    ASSERT_TRUE(first->wait_for_packets(1));
    EXPECT_EQ(first->statuses(), std::vector<std::string>{kStopped});
}

TEST_F(CaptureSessions, a_start_whose_source_does_not_resolve_leaves_the_running_share_alone) {
    auto running = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(kSessionA, running).ok());
    auto capture = layer.capture(1);

    auto refused = std::make_shared<FakeChannel>();
    const Status answer = start(kSessionB, refused, "window-99");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), text::SOURCE_GONE);
    EXPECT_EQ(refused.use_count(), 1) << "the refused start let go of its channel";
    EXPECT_TRUE(refused->packets().empty());

    EXPECT_EQ(sessions.session_ids(), std::vector<std::string>{kSessionA});
    EXPECT_FALSE(sessions.find_session(kSessionA)->stop.load());
    FakeFrame frame(1920, 1080);
    ASSERT_TRUE(capture->deliver(frame).ok());
    EXPECT_EQ(running->packets().size(), 1u);
}

TEST_F(CaptureSessions, a_capture_that_cannot_start_sends_error_and_never_ended) {
    layer.fail_start.store(true);
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(kSessionA, channel).ok());
    ASSERT_TRUE(channel->wait_for_packets(1));
    spawner.join_all();

    const auto packets = channel->packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].size(), 98u);
    EXPECT_EQ(channel->statuses(), std::vector<std::string>{status_json(text::STATUS_ERROR, text::CAPTURE_FAILED)});
    // It stays registered, stopped, until the next start, stop or stop of all.
    ASSERT_TRUE(sessions.find_session(kSessionA));
    EXPECT_TRUE(sessions.find_session(kSessionA)->stop.load());
    sessions.record_capture_heartbeat(kSessionA, true, clock.now());
    EXPECT_EQ(sessions.session_ids(), std::vector<std::string>{kSessionA});
}

TEST_F(CaptureSessions, a_closed_source_gives_two_ended_statuses_in_order) {
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(kSessionA, channel).ok());
    auto capture = layer.capture(1);
    watching(1);
    capture->close_item();
    ASSERT_TRUE(channel->wait_for_packets(1));
    next_poll();
    ASSERT_TRUE(channel->wait_for_packets(2));
    EXPECT_EQ(channel->statuses(),
              (std::vector<std::string>{status_json(text::STATUS_ENDED, text::ITEM_CLOSED), kStopped}));
}

TEST_F(CaptureSessions, a_session_without_heartbeats_ends_between_8_seconds_and_one_poll_later) {
    struct Case {
        std::optional<std::chrono::milliseconds> heartbeat_at;
        std::chrono::milliseconds ends_from;
    };
    const Case cases[] = {{std::nullopt, 8000ms}, {5000ms, 13000ms}};
    for (const Case& c : cases) {
        auto channel = std::make_shared<FakeChannel>();
        const TimePoint started = clock.now();
        ASSERT_TRUE(start(kSessionA, channel).ok());
        std::optional<std::chrono::nanoseconds> ended_at;
        bool heartbeat_sent = false;
        for (int poll = 0; poll < 400 && !ended_at; ++poll) {
            ASSERT_TRUE(clock.settle(1, [&] { return !channel->packets().empty(); }));
            if (!channel->packets().empty()) {
                ended_at = clock.now() - started;
                break;
            }
            if (c.heartbeat_at && !heartbeat_sent && clock.now() - started >= *c.heartbeat_at) {
                sessions.record_capture_heartbeat(kSessionA, false, clock.now());
                heartbeat_sent = true;
            }
            clock.advance(HEARTBEAT_POLL_INTERVAL);
        }
        ASSERT_TRUE(ended_at);
        EXPECT_GE(*ended_at, c.ends_from);
        EXPECT_LE(*ended_at, c.ends_from + HEARTBEAT_POLL_INTERVAL);
        EXPECT_EQ(channel->statuses(), std::vector<std::string>{kStopped});
        spawner.join_all();
    }
}

TEST_F(CaptureSessions, a_heartbeat_with_frame_acknowledges_the_last_video_packet) {
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(kSessionA, channel).ok());
    auto capture = layer.capture(1);
    FakeFrame frame(1920, 1080);
    ASSERT_TRUE(capture->deliver(frame).ok());
    const SessionRef session = sessions.find_session(kSessionA);
    ASSERT_TRUE(session->awaiting_ack.load());

    sessions.record_capture_heartbeat(kSessionA, false, clock.now());
    EXPECT_TRUE(session->awaiting_ack.load());
    sessions.record_capture_heartbeat(kSessionA, true, clock.now());
    EXPECT_FALSE(session->awaiting_ack.load());

    clock.advance(33ms);
    ASSERT_TRUE(capture->deliver(frame).ok());
    EXPECT_EQ(channel->packets().size(), 2u);
}

TEST_F(CaptureSessions, a_stop_or_heartbeat_for_an_unknown_id_does_nothing) {
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(kSessionA, channel).ok());
    for (const char* id : {"", "unknown", kSessionB}) {
        sessions.stop_capture_session(id);
        sessions.record_capture_heartbeat(id, true, clock.now());
    }
    EXPECT_EQ(sessions.session_ids(), std::vector<std::string>{kSessionA});
    EXPECT_FALSE(sessions.find_session(kSessionA)->stop.load());
}

TEST_F(CaptureSessions, a_stop_removes_the_session_and_its_share_ends_with_one_stopped_status) {
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(kSessionA, channel).ok());
    auto capture = layer.capture(1);
    watching(1);
    sessions.stop_capture_session(kSessionA);
    EXPECT_TRUE(sessions.session_ids().empty());
    next_poll();
    ASSERT_TRUE(channel->wait_for_packets(1));
    spawner.join_all();
    EXPECT_EQ(channel->statuses(), std::vector<std::string>{kStopped});
    EXPECT_EQ(capture->stops.load(), 1);
    EXPECT_EQ(capture->sink, nullptr) << "the capture's handles were let go";
}

TEST_F(CaptureSessions, stop_all_stops_every_session_and_empties_the_table) {
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(kSessionA, channel).ok());
    const SessionRef session = sessions.find_session(kSessionA);
    sessions.stop_all_capture_sessions();
    EXPECT_TRUE(session->stop.load());
    EXPECT_TRUE(sessions.session_ids().empty());
}

TEST_F(CaptureSessions, a_failed_video_send_stops_the_session_and_the_capture) {
    auto channel = std::make_shared<FakeChannel>();
    channel->refuse.store(true);
    ASSERT_TRUE(start(kSessionA, channel).ok());
    auto capture = layer.capture(1);
    watching(1);
    FakeFrame frame(1920, 1080);
    const Result<FrameVerdict> verdict = capture->deliver(frame);
    ASSERT_TRUE(verdict.ok());
    EXPECT_EQ(*verdict, FrameVerdict::halt);
    EXPECT_TRUE(sessions.find_session(kSessionA)->stop.load());
    next_poll();
    ASSERT_TRUE(channel->wait_for_packets(2));
    EXPECT_EQ(channel->statuses(), std::vector<std::string>{kStopped});
}

TEST_F(CaptureSessions, a_control_thread_that_cannot_be_created_fails_the_start_and_leaves_the_table_empty) {
    auto running = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(kSessionA, running).ok());
    const SessionRef first = sessions.find_session(kSessionA);

    spawner.refuse.store(true);
    auto channel = std::make_shared<FakeChannel>();
    const Status answer = start(kSessionB, channel);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), text::COULD_NOT_START);
    EXPECT_TRUE(first->stop.load());
    EXPECT_TRUE(sessions.session_ids().empty());
    EXPECT_EQ(channel.use_count(), 1);
    EXPECT_TRUE(channel->packets().empty());
}

TEST_F(CaptureSessions, a_start_that_fails_while_holding_the_table_leaves_capture_busy) {
    spawner.explode.store(true);
    auto channel = std::make_shared<FakeChannel>();
    EXPECT_THROW((void)start(kSessionA, channel), std::runtime_error);
    spawner.explode.store(false);

    const Status again = start(kSessionB, channel);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), text::CAPTURE_BUSY);
    // Stops, stops of all and heartbeats do nothing on a busy table.
    sessions.stop_capture_session(kSessionA);
    sessions.stop_all_capture_sessions();
    sessions.record_capture_heartbeat(kSessionA, true, clock.now());
    EXPECT_TRUE(sessions.session_ids().empty());
}

TEST_F(CaptureSessions, a_start_with_audio_still_shares_video) {
    auto channel = std::make_shared<FakeChannel>();
    ASSERT_TRUE(start(kSessionA, channel, "window-3", true).ok());
    ASSERT_TRUE(layer.capture(1));
    EXPECT_EQ(sessions.session_ids(), std::vector<std::string>{kSessionA});
}

TEST(ProcessSessionTable, stop_all_capture_sessions_empties_the_process_table) {
    stop_all_capture_sessions();
    EXPECT_TRUE(capture_sessions().session_ids().empty());
}

}  // namespace
}  // namespace talvane::capture
