// When the quicklist is announced again, on a clock of the test's own: after each delay in turn
// while no dock has read the menu, never after a read, and afresh for a new dock entry.

#include "taskbar/linux/announce_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "taskbar/linux/quicklist_items.h"

namespace talvane::taskbar::linux_os {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A clock that moves only when the test says so.
class FakeClock {
public:
    AnnounceSchedule::TimePoint now() const { return m_now; }
    void advance(milliseconds by) { m_now += by; }

private:
    AnnounceSchedule::TimePoint m_now{seconds{1000}};
};

// Runs the schedule's retries until `until` on the fake clock, stepping 100 ms at a time as a
// timer would fire, and answers the seconds (from `clock`'s start) at which a retry went out.
std::vector<double> retries_until(AnnounceSchedule& schedule, FakeClock& clock, seconds until) {
    const auto start = clock.now();
    std::vector<double> sent;
    while (clock.now() - start < until) {
        clock.advance(milliseconds{100});
        if (schedule.take_due_retry(clock.now())) {
            sent.push_back(std::chrono::duration<double>(clock.now() - start).count());
        }
    }
    return sent;
}

TEST(AnnounceSchedule, retries_after_2_4_8_16_and_30_seconds_while_no_dock_reads_the_menu) {
    AnnounceSchedule schedule;
    FakeClock clock;
    schedule.entry_created();
    schedule.announced(clock.now());
    EXPECT_EQ(retries_until(schedule, clock, seconds{120}), (std::vector<double>{2, 6, 14, 30, 60}));
    EXPECT_FALSE(schedule.next_retry().has_value());
}

TEST(AnnounceSchedule, says_when_the_next_retry_is_due) {
    AnnounceSchedule schedule;
    FakeClock clock;
    EXPECT_FALSE(schedule.next_retry().has_value());
    schedule.entry_created();
    schedule.announced(clock.now());
    ASSERT_TRUE(schedule.next_retry().has_value());
    EXPECT_EQ(*schedule.next_retry(), clock.now() + seconds{2});
    clock.advance(milliseconds{1999});
    EXPECT_FALSE(schedule.take_due_retry(clock.now()));
    clock.advance(milliseconds{1});
    EXPECT_TRUE(schedule.take_due_retry(clock.now()));
    EXPECT_EQ(*schedule.next_retry(), clock.now() + seconds{4});
}

struct ReadCase {
    std::string name;
    seconds read_after;
    std::vector<double> retries;
};

TEST(AnnounceSchedule, stops_once_a_dock_has_read_the_menu) {
    const std::vector<ReadCase> cases = {
        {"read before the first retry", seconds{1}, {}},
        {"read after the first retry", seconds{3}, {2}},
        {"read after the third retry", seconds{20}, {2, 6, 14}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        AnnounceSchedule schedule;
        FakeClock clock;
        schedule.entry_created();
        schedule.announced(clock.now());
        std::vector<double> sent = retries_until(schedule, clock, c.read_after);
        schedule.layout_read();
        EXPECT_FALSE(schedule.next_retry().has_value());
        for (double later : retries_until(schedule, clock, seconds{120})) {
            sent.push_back(later + std::chrono::duration<double>(c.read_after).count());
        }
        EXPECT_EQ(sent, c.retries);
        // A change after the read is announced once, with no retries behind it.
        schedule.announced(clock.now());
        EXPECT_FALSE(schedule.next_retry().has_value());
    }
}

TEST(AnnounceSchedule, a_change_before_any_read_starts_the_retries_over) {
    AnnounceSchedule schedule;
    FakeClock clock;
    schedule.entry_created();
    schedule.announced(clock.now());
    // Two retries (at 2 s and 6 s), then a change at 10 s: the next retries follow it.
    EXPECT_EQ(retries_until(schedule, clock, seconds{10}), (std::vector<double>{2, 6}));
    schedule.announced(clock.now());
    EXPECT_EQ(retries_until(schedule, clock, seconds{120}), (std::vector<double>{2, 6, 14, 30, 60}));
}

TEST(AnnounceSchedule, a_new_dock_entry_needs_a_read_of_its_own) {
    AnnounceSchedule schedule;
    FakeClock clock;
    schedule.entry_created();
    schedule.announced(clock.now());
    schedule.layout_read();
    // A dock appeared (or restarted): what the old one read counts for nothing.
    schedule.entry_created();
    EXPECT_FALSE(schedule.next_retry().has_value());
    schedule.announced(clock.now());
    EXPECT_EQ(retries_until(schedule, clock, seconds{5}), (std::vector<double>{2}));
    schedule.layout_read();
    EXPECT_TRUE(retries_until(schedule, clock, seconds{120}).empty());
}

struct CallCase {
    std::string path;
    std::string interface;
    std::string member;
    bool read;
};

TEST(QuicklistRead, is_a_layout_or_about_to_show_call_on_the_menus_path) {
    const std::string menu = kQuicklistPath;
    const std::vector<CallCase> cases = {
        {menu, "com.canonical.dbusmenu", "GetLayout", true},
        {menu, "com.canonical.dbusmenu", "AboutToShow", true},
        {menu, "com.canonical.dbusmenu", "AboutToShowGroup", true},
        {menu, "", "GetLayout", true},
        {menu, "com.canonical.dbusmenu", "GetGroupProperties", false},
        {menu, "com.canonical.dbusmenu", "Event", false},
        {menu, "org.freedesktop.DBus.Properties", "GetAll", false},
        {menu, "org.example.Other", "GetLayout", false},
        {"/MenuBar", "com.canonical.dbusmenu", "GetLayout", false},
        {menu + "/0", "com.canonical.dbusmenu", "GetLayout", false},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.path + " " + c.interface + "." + c.member);
        EXPECT_EQ(is_quicklist_read(c.path, c.interface, c.member), c.read);
    }
}

}  // namespace
}  // namespace talvane::taskbar::linux_os
