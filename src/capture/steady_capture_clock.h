#pragma once
// The program's capture clock: std::chrono::steady_clock, and waits on the waitable's condition.

#include "capture/capture_platform.h"

namespace talvane::capture {

class SteadyCaptureClock final : public CaptureClock {
public:
    TimePoint now() const override;
    bool wait_until(Waitable& waitable, TimePoint deadline, const std::function<bool()>& ready) override;
};

// The process's clock.
CaptureClock& steady_capture_clock();

}  // namespace talvane::capture
