#pragma once
// One share of one screen or window with the page, or the private session of one thumbnail.
// Shared by reference: the session table (while registered), the control thread, the frame
// handler inside the capture layer and, later, the audio thread hold it; its channel closes when
// the last of them lets go. Setting `stop` ends all of them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "bridge/page_command.h"
#include "capture/capture_platform.h"
#include "capture/guarded.h"
#include "capture/thumbnail_queue.h"

namespace talvane::capture {

// The largest frame a session sends, in pixels.
struct FrameLimits {
    std::uint32_t max_width = 0;
    std::uint32_t max_height = 0;
};

// Counts the sessions of the process while they exist, running or stopped: a session exists until
// its threads have ended, its capture is released and its last status packet has gone out.
class LiveSessionCount {
public:
    LiveSessionCount();
    ~LiveSessionCount();
    LiveSessionCount(const LiveSessionCount&) = delete;
    LiveSessionCount& operator=(const LiveSessionCount&) = delete;
};

struct CaptureSession {
    CaptureSession(std::shared_ptr<PageChannel> channel, TimePoint created, FrameLimits limits)
        : frame_channel(std::move(channel)),
          last_heartbeat(created),
          max_width(limits.max_width),
          max_height(limits.max_height) {}

    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Where every packet of the session goes. Any thread may send.
    const std::shared_ptr<PageChannel> frame_channel;
    // The creation time, later the time of the latest heartbeat.
    Guarded<TimePoint> last_heartbeat;
    const std::uint32_t max_width;
    const std::uint32_t max_height;
    // Set once, never cleared. Plain loads and stores only: every writer writes true.
    std::atomic<bool> stop{false};
    // Set just before a video packet goes out, cleared by the page's heartbeat with `frame` true.
    std::atomic<bool> awaiting_ack{false};
    LiveSessionCount counted;
};

using SessionRef = std::shared_ptr<CaptureSession>;

// What a session hands to the capture layer, which builds its frame handler from it.
struct FrameHandlerFlags {
    // Only for a thumbnail: where its one JPEG goes.
    std::optional<ThumbnailSender> thumbnail_sender;
    SessionRef session;
};

}  // namespace talvane::capture
