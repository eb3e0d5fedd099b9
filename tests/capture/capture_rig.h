#pragma once
// A capture context built from fakes, with its own registry, session table and thumbnail gate,
// a listing already made (screen-1, screen-2, window-3, window-4), and a teardown that ends every
// control thread and joins it.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "capture/capture_context.h"
#include "capture/capture_sessions.h"
#include "capture/capture_sources.h"
#include "capture/control_thread.h"
#include "capture/thumbnails.h"
#include "capture_fakes.h"

namespace talvane::capture::testing {

inline constexpr const char* kSessionA = "aaaaaaaa-0000-4000-8000-000000000001";
inline constexpr const char* kSessionB = "bbbbbbbb-0000-4000-8000-000000000002";

class CaptureRig : public ::testing::Test {
protected:
    CaptureRig() {
        desktop.screens = {screen(11, "DP-1", "Dell"), screen(12, "HDMI-1", "LG")};
        desktop.windows = {window(101, "Editor"), window(102, "Terminal")};
        EXPECT_TRUE(registry.collect_capture_sources(desktop, clock).ok());
    }

    ~CaptureRig() override {
        // Every session the test left running is stopped; thumbnails stop themselves. Time moves
        // on until each control thread has seen it, then the threads are joined.
        sessions.stop_all_capture_sessions();
        for (SessionRef& session : kept_sessions) session->stop.store(true);
        for (int poll = 0; poll < 400 && spawner.running() > 0; ++poll) {
            clock.advance(HEARTBEAT_POLL_INTERVAL);
            clock.settle(static_cast<std::size_t>(spawner.running()), [this] { return spawner.running() == 0; });
        }
        spawner.join_all();
    }

    Status start(const char* session_id, std::shared_ptr<FakeChannel> channel, const char* source = "screen-1",
                 bool audio = false) {
        return start_capture_session(context, source, session_id, FrameLimits{1280, 720}, audio, std::move(channel));
    }

    // Waits until `count` control threads watch their sessions, asleep between two polls.
    void watching(std::size_t count) { ASSERT_TRUE(clock.settle(count)); }
    // Moves time on by one poll, which wakes every control thread that was watching.
    void next_poll() { clock.advance(HEARTBEAT_POLL_INTERVAL); }

    FakeClock clock;
    FakeDesktop desktop;
    FakeCaptureLayer layer;
    FakeEncoder encoder;
    JoiningSpawner spawner;
    SourceRegistry registry;
    CaptureSessionTable sessions;
    ThumbnailGate thumbnails;
    std::vector<SessionRef> kept_sessions;
    CaptureContext context{desktop, layer, encoder, clock, spawner.spawner(), registry, sessions, thumbnails};
};

}  // namespace talvane::capture::testing
