#pragma once
// One running capture on X11 and its capture thread. The thread opens the capture surface (its
// own connection), builds the frame handler, delivers a first frame at once and then one frame
// after each batch of damage, until a halt, a closed item, an error or a stop. The control thread
// that owns the capture calls has_ended and stop; the frame handler lives and dies on the capture
// thread.

#include <atomic>
#include <memory>
#include <thread>

#include "capture/capture_platform.h"

namespace talvane::capture::x11 {

class X11Capture final : public CaptureControl {
public:
    // Returns once the capture thread runs with its frame handler built, or with its error once
    // the thread has ended and released the factory and whatever it built.
    static Result<std::unique_ptr<X11Capture>> start(const CaptureTarget& target, FrameSinkFactory make_sink);
    ~X11Capture() override;
    X11Capture(const X11Capture&) = delete;
    X11Capture& operator=(const X11Capture&) = delete;

    bool has_ended() const override;
    void stop() override;

private:
    X11Capture();

    // Wakes the capture thread's poll; written by stop, read by the capture thread.
    int m_wake_fd = -1;
    std::atomic<bool> m_halt{false};
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};

class X11CaptureLayer final : public CaptureLayer {
public:
    Result<std::unique_ptr<CaptureControl>> start_capture(const CaptureTarget& target, FrameSinkFactory make_sink) override;
};

}  // namespace talvane::capture::x11
