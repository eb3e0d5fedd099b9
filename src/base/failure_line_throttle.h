#pragma once
// Failure lines of one kind under a burst. A thousand failures at once must not become a thousand
// lines on standard error: the first failure is written as it is, the ones that follow within a
// period are only counted, and at the end of each period that counted any, one summary line gives
// their number. A period that counts none ends the burst; the next failure is written in full
// again. Platform-free: the clock and the timer are the owner's.
//
// Threads: one, the one the owner's timer calls back on (the event loop, for the program's lines).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace talvane {

class FailureLineThrottle : public std::enable_shared_from_this<FailureLineThrottle> {
public:
    using Clock = std::chrono::steady_clock;
    // Asks for `flush` to be called once, `delay` from now, on the reporting thread.
    using ScheduleFlush = std::function<void(Clock::duration delay, std::function<void()> flush)>;
    using WriteLine = std::function<void(std::string_view line)>;

    // The summary line is `summary_prefix`, the count, then `summary_suffix`.
    struct Texts {
        std::string_view summary_prefix;
        std::string_view summary_suffix;
    };

    // Made shared: a flush still scheduled holds only a weak reference.
    static std::shared_ptr<FailureLineThrottle> create(Texts texts, Clock::duration period, ScheduleFlush schedule,
                                                       WriteLine write) {
        return std::shared_ptr<FailureLineThrottle>(
            new FailureLineThrottle(texts, period, std::move(schedule), std::move(write)));
    }

    // One failure, `line` its whole text.
    void report(std::string_view line) {
        if (m_in_period) {
            ++m_counted;
            return;
        }
        m_write(line);
        start_period();
    }

private:
    FailureLineThrottle(Texts texts, Clock::duration period, ScheduleFlush schedule, WriteLine write)
        : m_texts(texts), m_period(period), m_schedule(std::move(schedule)), m_write(std::move(write)) {}

    void start_period() {
        m_in_period = true;
        m_counted = 0;
        m_schedule(m_period, [weak = weak_from_this()] {
            if (std::shared_ptr<FailureLineThrottle> self = weak.lock()) {
                self->end_period();
            }
        });
    }

    void end_period() {
        if (m_counted == 0) {
            m_in_period = false;
            return;
        }
        std::string summary(m_texts.summary_prefix);
        summary += std::to_string(m_counted);
        summary += m_texts.summary_suffix;
        m_write(summary);
        start_period();
    }

    const Texts m_texts;
    const Clock::duration m_period;
    const ScheduleFlush m_schedule;
    const WriteLine m_write;
    bool m_in_period = false;
    std::size_t m_counted = 0;
};

}  // namespace talvane
