#pragma once
// The X side of one running capture: its own connection, the damage object that says when the
// picture changed, the shared-memory segment the pixels are read into and, for a window, the
// Composite redirection and the pixmap named from it. Owns all of them and lets go of them in
// its destructor (the connection last). Used by the capture thread alone.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "base/result.h"
#include "capture/capture_platform.h"
#include "capture/x11/shm_segment.h"
#include "capture/x11/xcb_handles.h"

namespace talvane::capture::x11 {

// What a batch of X events meant for the capture.
struct SurfaceEvents {
    bool changed = false;  // new pixels to read
    bool closed = false;   // the window closed or the monitor went away
};

class CaptureSurface {
public:
    static Result<std::unique_ptr<CaptureSurface>> open(const CaptureTarget& target);
    ~CaptureSurface();
    CaptureSurface(const CaptureSurface&) = delete;
    CaptureSurface& operator=(const CaptureSurface&) = delete;

    int connection_fd() const;
    // Reads every queued event and says what they meant; closed when the connection broke.
    SurfaceEvents take_events();
    // Checks again that a captured monitor is still there, for servers that change monitors
    // without telling.
    SurfaceEvents recheck();
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    // The pixels as they are now, valid until the next call.
    Result<FramePixels> read_pixels();

private:
    explicit CaptureSurface(const CaptureTarget& target) : m_target(target) {}
    Status start();
    Status start_window();
    Status start_screen();
    Status size_segment();
    Status name_pixmap();
    void free_pixmap();
    SurfaceEvents reread_monitor();

    CaptureTarget m_target;
    XcbConnection m_connection;
    std::uint8_t m_damage_event = 0;
    std::uint8_t m_randr_event = 0;
    std::uint32_t m_damage = 0;
    xcb_pixmap_t m_pixmap = XCB_PIXMAP_NONE;
    bool m_pixmap_stale = true;
    std::unique_ptr<ShmSegment> m_segment;
    std::int16_t m_x = 0;
    std::int16_t m_y = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

}  // namespace talvane::capture::x11
