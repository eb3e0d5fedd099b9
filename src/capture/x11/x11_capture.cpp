#include "capture/x11/x11_capture.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <string_view>
#include <system_error>

#include "base/callback_boundary.h"
#include "capture/capture_threads.h"
#include "capture/x11/capture_surface.h"

namespace talvane::capture::x11 {
namespace {

constexpr std::string_view kCaptureThreadName = "talvane-capture";
// A captured monitor is looked at again this often, for servers that drop monitors silently.
constexpr int kMonitorRecheckMs = 1000;
// A frame the handler skipped while it waits for the page's acknowledgement is offered again after
// this long: short against the 33 ms between frames, so that an acknowledgement is followed by the
// next frame without much delay; a skip reads no pixels, so it costs little. A frame skipped for
// the pacing is offered again exactly when the pacing allows it.
constexpr int kAckRetryMs = 4;

class SurfaceFrame final : public CapturedFrame {
public:
    explicit SurfaceFrame(CaptureSurface& surface) : m_surface(surface) {}
    std::uint32_t width() const override { return m_surface.width(); }
    std::uint32_t height() const override { return m_surface.height(); }
    Result<FramePixels> pixels() override {
        m_read = true;
        return m_surface.read_pixels();
    }
    // Whether the frame handler read the pixels; a frame it skipped (pacing, a missing
    // acknowledgement) did not.
    bool read() const { return m_read; }

private:
    CaptureSurface& m_surface;
    bool m_read = false;
};

enum class Delivery { taken, skipped, end };

// How long to wait for events before a skipped frame is offered again.
int retry_timeout_ms(const FrameSink& sink) {
    const auto pacing = std::chrono::ceil<std::chrono::milliseconds>(sink.time_until_next_frame());
    if (pacing.count() <= 0) return kAckRetryMs;
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(pacing.count(), kMonitorRecheckMs));
}

Delivery deliver_frame(CaptureSurface& surface, FrameSink& sink) {
    SurfaceFrame frame(surface);
    Result<FrameVerdict> verdict = sink.on_frame(frame);
    if (!verdict || *verdict == FrameVerdict::halt) return Delivery::end;
    return frame.read() ? Delivery::taken : Delivery::skipped;
}

void drain(int fd) {
    std::uint64_t count = 0;
    while (read(fd, &count, sizeof count) > 0) {
    }
}

// The capture thread's loop after the start was reported. Returns when the capture ends.
//
// X sends damage only when the picture changes, so a change whose frame the handler skipped would
// otherwise not be seen until the next change: such a frame is offered again, when the pacing
// allows or every kAckRetryMs, until the handler takes it.
void run_frames(CaptureSurface& surface, FrameSink& sink, std::atomic<bool>& halt, int wake_fd) {
    Delivery last = deliver_frame(surface, sink);
    auto next_recheck = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMonitorRecheckMs);
    while (!halt.load() && last != Delivery::end) {
        // Events xcb already queued while it waited for a reply leave nothing on the socket to
        // wake the poll, so they are taken first.
        SurfaceEvents events = surface.take_events();
        if (!events.changed && !events.closed) {
            const int timeout = last == Delivery::skipped ? retry_timeout_ms(sink) : kMonitorRecheckMs;
            pollfd fds[2] = {{surface.connection_fd(), POLLIN, 0}, {wake_fd, POLLIN, 0}};
            const int ready = poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR) return;
            if (halt.load()) return;
            if (fds[1].revents != 0) drain(wake_fd);
            events = surface.take_events();
        }
        if (const auto now = std::chrono::steady_clock::now(); now >= next_recheck) {
            next_recheck = now + std::chrono::milliseconds(kMonitorRecheckMs);
            const SurfaceEvents checked = surface.recheck();
            events.closed = events.closed || checked.closed;
            events.changed = events.changed || checked.changed;
        }
        if (events.closed) {
            halt.store(true);
            sink.on_item_closed();
            return;
        }
        if (events.changed || last == Delivery::skipped) last = deliver_frame(surface, sink);
    }
}

}  // namespace

X11Capture::X11Capture() : m_wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

X11Capture::~X11Capture() {
    stop();
    if (m_wake_fd >= 0) close(m_wake_fd);
}

bool X11Capture::has_ended() const { return m_ended.load(); }

void X11Capture::stop() {
    m_halt.store(true);
    if (m_wake_fd >= 0) {
        const std::uint64_t one = 1;
        (void)!write(m_wake_fd, &one, sizeof one);
    }
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

Result<std::unique_ptr<X11Capture>> X11Capture::start(const CaptureTarget& target, FrameSinkFactory make_sink) {
    std::unique_ptr<X11Capture> capture(new X11Capture());
    if (capture->m_wake_fd < 0) return make_error("Could not create the capture's wake-up.");
    std::promise<Status> started;
    std::future<Status> started_future = started.get_future();
    X11Capture* self = capture.get();
    try {
        capture->m_thread = std::thread([self, target, make_sink = std::move(make_sink), started = std::move(started)]() mutable {
            name_current_thread(kCaptureThreadName);
            // Nothing may leave the thread: every failure becomes the start's error or an end.
            run_at_callback_boundary("x11 capture thread", [&] {
                auto surface = CaptureSurface::open(target);
                if (!surface) {
                    make_sink = nullptr;
                    self->m_ended.store(true);
                    started.set_value(make_error(surface.error()));
                    return;
                }
                Result<std::unique_ptr<FrameSink>> sink = make_error("The frame handler was not built.");
                run_at_callback_boundary("x11 capture frame handler", [&] { sink = make_sink(); });
                make_sink = nullptr;
                if (!sink) {
                    surface->reset();
                    self->m_ended.store(true);
                    started.set_value(make_error(sink.error()));
                    return;
                }
                started.set_value(Status::success());
                run_frames(**surface, **sink, self->m_halt, self->m_wake_fd);
                sink->reset();
                surface->reset();
            });
            self->m_ended.store(true);
        });
    } catch (const std::system_error&) {
        return make_error("Could not start the capture thread.");
    }
    Status outcome = make_error("The capture thread failed.");
    try {
        outcome = started_future.get();
    } catch (const std::future_error&) {
    }
    if (!outcome) {
        capture->m_thread.join();
        return make_error(outcome.error());
    }
    return capture;
}

Result<std::unique_ptr<CaptureControl>> X11CaptureLayer::start_capture(const CaptureTarget& target,
                                                                       FrameSinkFactory make_sink) {
    auto capture = X11Capture::start(target, std::move(make_sink));
    if (!capture) return make_error(capture.error());
    return std::unique_ptr<CaptureControl>(std::move(capture.value()));
}

}  // namespace talvane::capture::x11
