#pragma once
// What screen and window capture asks of the platform: the screens and windows there are, a
// capture layer that runs one capture on a thread of its own and hands each frame to a frame
// handler, a JPEG encoder, and a clock. The X11 adapter (capture/x11/) implements the first three;
// the steady clock is in capture/steady_capture_clock.h; tests use fakes. The capture logic
// includes this header and nothing of the platform.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace talvane::capture {

// --- Sources ------------------------------------------------------------------------------------

enum class SourceKind { screen, window };

// One monitor as the platform lists it.
struct ScreenFacts {
    // The platform's handle of the monitor (a RandR monitor or output), handed back to the platform
    // to read the monitor again or to capture it.
    std::uint64_t handle = 0;
    // The monitor's own name (the RandR output name, "DP-1"); empty when it cannot be read.
    std::string identity;
    // The display's product name, for people; nothing when it cannot be read.
    std::optional<std::string> friendly_name;
    // Pixels; 0 when unknown.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One top-level window as the platform reads it.
struct WindowFacts {
    std::uint64_t handle = 0;
    // UTF-8, exactly as the window names itself; nothing when it cannot be read or decoded.
    std::optional<std::string> title;
    // The owning process; 0 when unknown.
    std::uint32_t process_id = 0;
    bool visible = false;
    // The size of the window's client area could be read.
    bool has_client_area = false;
    // A window inside another one, or a tool window (a palette, a menu, a tooltip): never listed.
    bool child = false;
    bool tool_window = false;
    // Outer size in pixels; 0 when unknown or not positive.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The screens and windows of the desktop. Called on blocking-pool threads, one call at a time (the
// source registry's lock is held around every call).
class SourceEnumerator {
public:
    virtual ~SourceEnumerator() = default;
    // Every monitor, in the platform's order; an error when the monitors cannot be listed at all.
    virtual Result<std::vector<ScreenFacts>> list_screens() = 0;
    // Every top-level window, the top of the stacking order first; an error when they cannot be listed.
    virtual Result<std::vector<WindowFacts>> list_windows() = 0;
    // The identity of a listed monitor as it reads now; nothing when it is gone or unreadable.
    virtual std::optional<std::string> read_screen_identity(std::uint64_t handle) = 0;
    // One window as it reads now; nothing when the handle no longer names a window.
    virtual std::optional<WindowFacts> read_window(std::uint64_t handle) = 0;
};

// A source resolved for capture: the kind and the platform's handle of the monitor or window.
struct CaptureTarget {
    SourceKind kind = SourceKind::screen;
    std::uint64_t handle = 0;
    // A window's owning process as the resolve read it (never 0 then); 0 for a screen. Source
    // audio reads it; it is not part of what names the source.
    std::uint32_t process_id = 0;
    friend bool operator==(const CaptureTarget& a, const CaptureTarget& b) {
        return a.kind == b.kind && a.handle == b.handle;
    }
};

// --- Capture layer ------------------------------------------------------------------------------

// The pixels of one frame: rows of BGRA8 (BGRX: the fourth byte is not looked at), `row_pitch`
// bytes from one row to the next. Valid until the frame handler returns.
struct FramePixels {
    const std::uint8_t* data = nullptr;
    std::size_t row_pitch = 0;
};

// One frame that arrived. Its pixels are read only when asked for, so that a frame the handler
// skips costs no copy.
class CapturedFrame {
public:
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    virtual Result<FramePixels> pixels() = 0;

protected:
    ~CapturedFrame() = default;
};

enum class FrameVerdict { keep_capturing, halt };

// The frame handler, in the role the capture layer gives it. Built, called and released on the
// capture thread only; the layer holds its handler lock around every call.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // One frame arrived. `halt`, or an error, ends the capture: the layer sets its halt flag and
    // ends the capture thread.
    virtual Result<FrameVerdict> on_frame(CapturedFrame& frame) = 0;
    // The captured window closed or the screen went away. The layer has set its halt flag before
    // the call and ends the capture thread after it.
    virtual void on_item_closed() = 0;
    // How long from now the handler will skip every frame for its pacing alone; zero when a frame
    // could be taken now (or only waits for something other than the time). A layer that offers
    // skipped frames again need not offer one sooner than this.
    virtual std::chrono::nanoseconds time_until_next_frame() const { return {}; }
};

// Builds the frame handler, once, on the capture thread.
using FrameSinkFactory = std::function<Result<std::unique_ptr<FrameSink>>()>;

// A running capture. Owned by the control thread of its session, which alone calls it.
class CaptureControl {
public:
    // Lets go of the capture's handles, the frame handler included.
    virtual ~CaptureControl() = default;
    // True once the capture thread has ended (a halt, an error, a closed item, or the platform).
    virtual bool has_ended() const = 0;
    // Sets the halt flag, ends the capture thread and waits for it. A stop that fails is the
    // layer's own business: the caller goes on as if it had worked.
    virtual void stop() = 0;
};

// Runs captures of screens and windows, each on a capture thread of its own.
class CaptureLayer {
public:
    virtual ~CaptureLayer() = default;
    // Starts capturing `target` in BGRA8 on a new capture thread, which builds the frame handler
    // with `make_sink` and then delivers frames to it; returns once the capture runs. An error
    // when any of that fails, the end of the capture thread before it runs included; the factory
    // and whatever it built are released before the error is returned. Called on control threads,
    // possibly several at a time (a share and thumbnails).
    virtual Result<std::unique_ptr<CaptureControl>> start_capture(const CaptureTarget& target,
                                                                  FrameSinkFactory make_sink) = 0;
};

// --- JPEG encoder -------------------------------------------------------------------------------

// The quality every frame and thumbnail is encoded at.
inline constexpr int JPEG_QUALITY = 90;

// An image to encode: rows packed without gaps, 4 bytes a pixel in B, G, R, X order.
struct ImageView {
    const std::uint8_t* bgrx = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// An image already in JPEG's own colour space: full-range BT.601 YCbCr, chroma at half the width
// and half the height (4:2:0). The luma plane covers `width` and `height` each rounded up to even
// (an added column or row repeats the last one); each chroma plane is half of that either way.
// Rows are `luma_stride` and `chroma_stride` bytes apart.
struct Yuv420View {
    const std::uint8_t* luma = nullptr;
    const std::uint8_t* cb = nullptr;
    const std::uint8_t* cr = nullptr;
    std::uint32_t luma_stride = 0;
    std::uint32_t chroma_stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Where a band of rows of such an image goes: row pair k of the band is luma rows 2k and 2k + 1
// and chroma row k, at the given strides.
struct Yuv420Band {
    std::uint8_t* luma = nullptr;
    std::uint8_t* cb = nullptr;
    std::uint8_t* cr = nullptr;
    std::uint32_t luma_stride = 0;
    std::uint32_t chroma_stride = 0;
};

// Such an image, written a band of row pairs at a time straight into the encoder's buffers, so that
// it is never held whole and each band is still in the cache when it is encoded.
class Yuv420Rows {
public:
    virtual ~Yuv420Rows() = default;
    // Writes row pairs [first, first + count) of the image into `band`, each row as wide as
    // Yuv420View's planes are.
    virtual void write(std::uint32_t first, std::uint32_t count, const Yuv420Band& band) noexcept = 0;
    // Row pairs [first, first + count) are the next to be written: the source may start fetching
    // what they are made of while the band before is encoded.
    virtual void expect(std::uint32_t first, std::uint32_t count) noexcept {
        (void)first;
        (void)count;
    }
};

class JpegEncoder {
public:
    virtual ~JpegEncoder() = default;
    // Each appends one complete JPEG file (start-of-image to end-of-image marker) to `out`, keeping
    // what `out` held before, with 4:2:0 chroma. Called on capture threads, several at a time.
    virtual Status encode(const ImageView& image, int quality, std::vector<std::uint8_t>& out) = 0;
    // The capture frames' path: a width by height image in JPEG's own colour space, whose rows go
    // into the JPEG as `rows` writes them, with no colour conversion or chroma subsampling left to do.
    virtual Status encode_yuv420_rows(std::uint32_t width, std::uint32_t height, Yuv420Rows& rows, int quality,
                                      std::vector<std::uint8_t>& out) = 0;
};

// --- Clock --------------------------------------------------------------------------------------

using TimePoint = std::chrono::steady_clock::time_point;

// Something a thread waits for: whoever changes the awaited state does so under `mutex` and then
// notifies `condition`.
struct Waitable {
    std::mutex mutex;
    std::condition_variable condition;
};

// Monotonic time and waiting on it, so that the capture's pacing, heartbeat and time-outs can be
// driven by a test. Any thread may call.
class CaptureClock {
public:
    virtual ~CaptureClock() = default;
    virtual TimePoint now() const = 0;
    // Waits until `ready` holds (true) or the clock reaches `deadline` (false). `ready` is called
    // with `waitable.mutex` held, first before any wait.
    virtual bool wait_until(Waitable& waitable, TimePoint deadline, const std::function<bool()>& ready) = 0;

    void sleep_until(TimePoint deadline) {
        Waitable nobody_signals;
        (void)wait_until(nobody_signals, deadline, [] { return false; });
    }
};

}  // namespace talvane::capture
