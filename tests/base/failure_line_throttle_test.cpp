// Failure lines under a burst against a fake clock and timer: the first failure in full, then at
// most one summary a period with the count, and a full line again once a period has passed quiet.

#include "base/failure_line_throttle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "../support/case_printing.h"

namespace talvane {
namespace {

using Clock = FailureLineThrottle::Clock;
using std::chrono::milliseconds;

// A clock that moves only when told, and the timers that fire as it passes them.
class FakeTimers {
public:
    Clock::time_point now() const { return m_now; }

    void schedule(Clock::duration delay, std::function<void()> task) {
        m_timers.push_back({m_now + delay, m_next_order++, std::move(task)});
    }

    // Moves the clock to `until`, firing every timer due on the way, earliest first.
    void run_until(Clock::time_point until) {
        for (;;) {
            auto due = std::min_element(m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) {
                return a.at != b.at ? a.at < b.at : a.order < b.order;
            });
            if (due == m_timers.end() || due->at > until) break;
            Timer timer = std::move(*due);
            m_timers.erase(due);
            m_now = timer.at;
            timer.task();
        }
        m_now = until;
    }

    bool idle() const { return m_timers.empty(); }

private:
    struct Timer {
        Clock::time_point at;
        int order;
        std::function<void()> task;
    };
    Clock::time_point m_now{};
    int m_next_order = 0;
    std::vector<Timer> m_timers;
};

struct ThrottleCase {
    std::string name;
    // When each failure comes, in ms from the start; the failure's line is "failure <its ms>".
    std::vector<int> failures_at_ms;
    // Every line written, as "<ms> <line>".
    std::vector<std::string> lines;
};
using test_support::PrintTo;

class FailureLineThrottleTable : public testing::TestWithParam<ThrottleCase> {};

TEST_P(FailureLineThrottleTable, writes_the_first_failure_and_then_one_count_a_second) {
    const ThrottleCase& c = GetParam();
    FakeTimers timers;
    const Clock::time_point start = timers.now();
    std::vector<std::string> written;
    auto throttle = FailureLineThrottle::create(
        {"Could not show ", " more in the last second"}, std::chrono::seconds(1),
        [&timers](Clock::duration delay, std::function<void()> flush) { timers.schedule(delay, std::move(flush)); },
        [&](std::string_view line) {
            const auto at = std::chrono::duration_cast<milliseconds>(timers.now() - start).count();
            written.push_back(std::to_string(at) + " " + std::string(line));
        });
    for (int at : c.failures_at_ms) {
        timers.run_until(start + milliseconds(at));
        throttle->report("failure " + std::to_string(at));
    }
    // Every period that counted failures ends with its summary; the last one, quiet, ends the burst.
    timers.run_until(start + milliseconds(c.failures_at_ms.back() + 10'000));
    EXPECT_EQ(written, c.lines);
    EXPECT_TRUE(timers.idle());
}

std::vector<int> every_ms(int from, int to, int step) {
    std::vector<int> times;
    for (int at = from; at <= to; at += step) times.push_back(at);
    return times;
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, FailureLineThrottleTable,
    testing::Values(
        ThrottleCase{"one_failure_is_one_line", {0}, {"0 failure 0"}},
        ThrottleCase{"a_thousand_at_once_are_a_line_and_a_count",
                     std::vector<int>(1000, 5000),
                     {"5000 failure 5000", "6000 Could not show 999 more in the last second"}},
        ThrottleCase{"a_burst_of_two_and_a_half_seconds_gets_a_count_each_second",
                     every_ms(0, 2500, 100),
                     {"0 failure 0", "1000 Could not show 9 more in the last second",
                      "2000 Could not show 10 more in the last second", "3000 Could not show 6 more in the last second"}},
        ThrottleCase{"a_failure_after_a_quiet_second_is_written_in_full",
                     {0, 500, 2500},
                     {"0 failure 0", "1000 Could not show 1 more in the last second", "2500 failure 2500"}},
        ThrottleCase{"the_count_waits_for_the_whole_second",
                     {0, 999},
                     {"0 failure 0", "1000 Could not show 1 more in the last second"}},
        ThrottleCase{"a_failure_right_after_a_count_goes_into_the_next_one",
                     {0, 500, 1000, 1001},
                     {"0 failure 0", "1000 Could not show 1 more in the last second",
                      "2000 Could not show 2 more in the last second"}}),
    [](const testing::TestParamInfo<ThrottleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace talvane
