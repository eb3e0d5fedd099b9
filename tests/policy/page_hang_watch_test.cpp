// A web process that stops answering: ended once it has not answered for the whole bound, never
// for a shorter silence, once a hang, and named as the reason of its end. Time comes from a clock
// the test moves; the engine's words, the checks and the process's end are the test's steps.

#include "policy/page_hang_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fake_policy_host.h"
#include "../support/case_printing.h"

namespace talvane::policy {
namespace {

using namespace std::chrono_literals;
using testing::FakePolicyHost;
using testing::PolicyLog;
using Clock = PageHangWatch::Clock;

const Clock::time_point kStart{std::chrono::hours(1)};

enum class Step { unresponsive, responsive, check, ended_by_engine };

struct Event {
    Clock::duration at;
    Step step;
};

struct HangCase {
    std::string name;
    std::vector<Event> events;
    // What came of each event, in order, and the watch's calls of the host and of the process.
    std::vector<std::string> log;
    bool end_fails = false;
};
using test_support::PrintTo;

std::string ms(Clock::duration d) { return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

class PageHangWatchTable : public ::testing::TestWithParam<HangCase> {};

TEST_P(PageHangWatchTable, ends_the_process_only_after_the_whole_bound_and_names_the_hang) {
    const HangCase& c = GetParam();
    auto log = std::make_shared<PolicyLog>();
    Clock::time_point now = kStart;
    PageHangWatch watch(20s, std::make_shared<FakePolicyHost>(log),
                        [&]() -> Status {
                            log->push_back("end the process");
                            if (c.end_fails) return make_error("the window main does not exist");
                            return Status::success();
                        },
                        [&now] { return now; });
    for (const Event& event : c.events) {
        now = kStart + event.at;
        switch (event.step) {
            case Step::unresponsive:
            case Step::responsive: {
                const auto check_in = watch.handle_responsiveness(event.step == Step::responsive);
                log->push_back(check_in ? "check in " + ms(*check_in) : "no check");
                break;
            }
            case Step::check: {
                const auto again = watch.check_hang();
                if (again) log->push_back("again in " + ms(*again));
                break;
            }
            case Step::ended_by_engine:
                log->push_back("reason: " + watch.termination_reason("the program ended it"));
                break;
        }
    }
    EXPECT_EQ(*log, c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Hangs, PageHangWatchTable,
    ::testing::Values(
        HangCase{"a_hang_of_the_whole_bound_ends_the_process_and_is_the_reason",
                 {{0s, Step::unresponsive}, {20s, Step::check}, {20s, Step::ended_by_engine}},
                 {"check in 20000", "end the process", "reason: it did not answer for 20 seconds"}},
        HangCase{"a_check_that_comes_early_is_put_off_to_the_bound",
                 {{0s, Step::unresponsive}, {19'999ms, Step::check}, {20s, Step::check}},
                 {"check in 20000", "again in 1", "end the process"}},
        HangCase{"a_process_that_answers_again_within_the_bound_is_left_alone",
                 {{0s, Step::unresponsive}, {19s, Step::responsive}, {20s, Step::check}, {60s, Step::check}},
                 {"check in 20000", "no check"}},
        HangCase{"the_bound_counts_from_the_latest_silence",
                 {{0s, Step::unresponsive}, {5s, Step::responsive}, {10s, Step::unresponsive}, {20s, Step::check},
                  {30s, Step::check}},
                 {"check in 20000", "no check", "check in 20000", "again in 10000", "end the process"}},
        HangCase{"the_engine_saying_it_again_does_not_move_the_start",
                 {{0s, Step::unresponsive}, {15s, Step::unresponsive}, {20s, Step::check}},
                 {"check in 20000", "check in 5000", "end the process"}},
        HangCase{"a_hang_is_ended_once",
                 {{0s, Step::unresponsive}, {20s, Step::check}, {21s, Step::check}, {40s, Step::check}},
                 {"check in 20000", "end the process"}},
        HangCase{"a_crash_keeps_the_engine_s_reason_and_clears_the_silence",
                 {{0s, Step::unresponsive}, {3s, Step::ended_by_engine}, {20s, Step::check}},
                 {"check in 20000", "reason: the program ended it"}},
        HangCase{"the_next_process_starts_with_a_clean_slate",
                 {{0s, Step::unresponsive}, {20s, Step::check}, {20s, Step::ended_by_engine}, {25s, Step::unresponsive},
                  {44s, Step::check}, {45s, Step::check}, {46s, Step::ended_by_engine}},
                 {"check in 20000", "end the process", "reason: it did not answer for 20 seconds", "check in 20000",
                  "again in 1000", "end the process", "reason: it did not answer for 20 seconds"}},
        HangCase{"an_end_that_fails_is_said_once_and_not_taken_for_the_reason",
                 {{0s, Step::unresponsive}, {20s, Step::check}, {21s, Step::check}, {30s, Step::ended_by_engine}},
                 {"check in 20000", "end the process",
                  "stderr Could not end the page's web process: the window main does not exist",
                  "reason: the program ended it"},
                 true}),
    [](const ::testing::TestParamInfo<HangCase>& info) { return info.param.name; });

}  // namespace
}  // namespace talvane::policy
