#pragma once
// Source thumbnails: one frame of a listed screen or window, captured by a private session that
// never enters the session table, scaled to fit 320 by 180 and answered as a JPEG file. At most
// two requests run at once; a third is refused at once and does not queue.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "capture/capture_context.h"
#include "capture/capture_session.h"

namespace talvane::capture {

inline constexpr FrameLimits THUMBNAIL_LIMITS{320, 180};
inline constexpr std::chrono::seconds THUMBNAIL_TIMEOUT{3};

// THUMBNAILS_IN_FLIGHT: the requests past the gate and not yet answered. No lock, no waiting.
class ThumbnailGate {
public:
    // True when the caller may go on; it then leaves with leave(), exactly once.
    bool try_enter();
    void leave();

private:
    static constexpr unsigned kMaxInFlight = 2;
    std::atomic<unsigned> m_in_flight{0};
};

// The process's gate.
ThumbnailGate& thumbnails_in_flight();

// Captures one frame of `source_id` and answers its JPEG, or an error sentence. Blocking for up
// to THUMBNAIL_TIMEOUT; runs on the blocking pool.
Result<std::vector<std::uint8_t>> grab_source_thumbnail(const CaptureContext& context, std::string_view source_id);

}  // namespace talvane::capture
