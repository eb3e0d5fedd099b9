#pragma once
// When the dock entry's quicklist is announced again. A dock reads the menu (GetLayout or
// AboutToShow on it) once an Update has named it for an application the dock shows; a dock that
// is still starting, and has not yet matched the program to its entry, drops the Update without a
// word. So every announcement that no read has answered is repeated after each delay of
// kRetryDelays in turn, and none after a read, until the next dock entry. Pure: the adapter's
// event-loop thread hands in the times, so that tests can hand in their own.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

namespace talvane::taskbar::linux_os {

class AnnounceSchedule {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // About a minute in all: long enough for a dock started with the session, or just after the
    // program, to come up and match it.
    static constexpr std::array<std::chrono::seconds, 5> kRetryDelays{
        std::chrono::seconds{2}, std::chrono::seconds{4}, std::chrono::seconds{8}, std::chrono::seconds{16},
        std::chrono::seconds{30}};

    // A new dock entry (the buttons' first add, a dock that appeared): no dock has read this menu.
    void entry_created() noexcept;
    // An Update went out at `now`, for a new entry or a change of the buttons: while no dock has
    // read the menu, the retries start over from the first delay.
    void announced(TimePoint now) noexcept;
    // A dock has read the menu: nothing more is due until the next entry.
    void layout_read() noexcept;

    // When the next retry is due; nothing when none is.
    std::optional<TimePoint> next_retry() const noexcept { return m_due; }
    // True when a retry is due at `now`: the caller announces once more, and the schedule moves
    // on to the next delay (or to none after the last).
    [[nodiscard]] bool take_due_retry(TimePoint now) noexcept;

private:
    bool m_read = false;
    std::size_t m_retries = 0;
    std::optional<TimePoint> m_due;
};

}  // namespace talvane::taskbar::linux_os
