#include "capture/steady_capture_clock.h"

namespace talvane::capture {

TimePoint SteadyCaptureClock::now() const { return std::chrono::steady_clock::now(); }

bool SteadyCaptureClock::wait_until(Waitable& waitable, TimePoint deadline, const std::function<bool()>& ready) {
    std::unique_lock lock(waitable.mutex);
    return waitable.condition.wait_until(lock, deadline, ready);
}

CaptureClock& steady_capture_clock() {
    static SteadyCaptureClock clock;
    return clock;
}

}  // namespace talvane::capture
