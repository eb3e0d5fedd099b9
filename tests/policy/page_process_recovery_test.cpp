// The end of `main`'s web process: shares end, one line says why, the launcher comes back, and a
// process that keeps dying leaves the launcher offline. Time comes from a clock the test moves.

#include "policy/page_process_recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fake_policy_host.h"

namespace talvane::policy {
namespace {

using namespace std::chrono_literals;
using testing::FakePolicyHost;
using testing::PolicyLog;
using Clock = PageProcessDeaths::Clock;

constexpr const char* kLauncher = "talvane://localhost/index.html";
constexpr const char* kOffline = "talvane://localhost/index.html?offline=1";
const Clock::time_point kStart{std::chrono::hours(1)};

TEST(PageProcessDeaths, gives_up_at_the_limit_within_the_window_and_forgets_deaths_that_leave_it) {
    struct Case {
        std::string name;
        std::vector<Clock::duration> deaths;  // offsets from the start
        std::vector<bool> gives_up;
    };
    const std::vector<Case> cases = {
        {"one death", {0s}, {false}},
        {"three deaths within the window", {0s, 10s, 59s}, {false, false, true}},
        {"a fourth death soon after stays given up", {0s, 1s, 2s, 3s}, {false, false, true, true}},
        {"the first death has left the window", {0s, 30s, 60s}, {false, false, false}},
        {"exactly the window apart is outside it", {0s, 2s, 60s, 61s}, {false, false, false, true}},
        {"spread out deaths never give up", {0s, 40s, 80s, 120s, 160s}, {false, false, false, false, false}},
        {"a calm spell starts the count again", {0s, 1s, 2s, 200s, 201s}, {false, false, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageProcessDeaths deaths(kPageProcessDeathLimit, kPageProcessDeathWindow);
        std::vector<bool> gave_up;
        for (Clock::duration offset : c.deaths) gave_up.push_back(deaths.record_death(kStart + offset));
        EXPECT_EQ(gave_up, c.gives_up);
    }
}

struct Recovery {
    std::shared_ptr<PolicyLog> log = std::make_shared<PolicyLog>();
    std::shared_ptr<FakePolicyHost> host = std::make_shared<FakePolicyHost>(log);
    Clock::time_point now = kStart;
    PageProcessRecovery recovery{*url::Url::parse(kLauncher), host, [this] { return now; }};
};

TEST(PageProcessRecovery, ends_the_shares_says_why_and_loads_the_launcher_again) {
    Recovery r;
    r.recovery.handle_web_process_terminated("it crashed");
    EXPECT_EQ(*r.log, (PolicyLog{"stop_all_capture_sessions",
                                 "stderr The page's web process ended (it crashed); loading the launcher page again",
                                 std::string("navigate_main ") + kLauncher}));
}

TEST(PageProcessRecovery, a_crash_loop_leaves_the_launcher_offline_and_says_so) {
    Recovery r;
    r.recovery.handle_web_process_terminated("it crashed");
    r.now += 5s;
    r.recovery.handle_web_process_terminated("it crashed");
    r.now += 5s;
    r.log->clear();
    r.recovery.handle_web_process_terminated("it exceeded its memory limit");
    EXPECT_EQ(*r.log, (PolicyLog{"stop_all_capture_sessions",
                                 "stderr The page's web process ended (it exceeded its memory limit); it ended 3 times "
                                 "within 60 seconds, so the launcher stays offline until the user tries again",
                                 std::string("navigate_main ") + kOffline}));
    // After a calm minute the next death loads the launcher normally again.
    r.now += 2min;
    r.log->clear();
    r.recovery.handle_web_process_terminated("the program ended it");
    EXPECT_EQ(r.log->back(), std::string("navigate_main ") + kLauncher);
}

TEST(PageProcessRecovery, a_navigation_that_cannot_be_asked_for_is_one_more_line) {
    Recovery r;
    r.host->navigation_fails = true;
    r.recovery.handle_web_process_terminated("it crashed");
    ASSERT_EQ(r.log->size(), 4u);
    EXPECT_EQ(r.log->at(3), "stderr Could not open connection recovery: no route to main");
}

}  // namespace
}  // namespace talvane::policy
