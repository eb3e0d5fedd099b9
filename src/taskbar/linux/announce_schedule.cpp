#include "taskbar/linux/announce_schedule.h"

namespace talvane::taskbar::linux_os {

void AnnounceSchedule::entry_created() noexcept {
    m_read = false;
    m_due.reset();
}

void AnnounceSchedule::announced(TimePoint now) noexcept {
    if (m_read) {
        return;
    }
    m_retries = 0;
    m_due = now + kRetryDelays.front();
}

void AnnounceSchedule::layout_read() noexcept {
    m_read = true;
    m_due.reset();
}

bool AnnounceSchedule::take_due_retry(TimePoint now) noexcept {
    if (!m_due || now < *m_due) {
        return false;
    }
    ++m_retries;
    if (m_retries < kRetryDelays.size()) {
        m_due = now + kRetryDelays[m_retries];
    } else {
        m_due.reset();
    }
    return true;
}

}  // namespace talvane::taskbar::linux_os
