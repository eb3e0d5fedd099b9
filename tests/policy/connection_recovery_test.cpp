/*
 * Tests for connection recovery and input privacy. When a main-frame navigation fails, recovery
 * sends main to the launcher page with its query replaced by offline=1, through the policy host.
 * It does this once until a navigation succeeds, and it ignores the kinds of failure that count as
 * cancelled. apply_input_privacy_steps runs five settings steps in a fixed order and stops at the
 * first one that fails, writing one line. It hooks the completion handler that drives recovery
 * only when every step succeeds and the launcher URL parses. The host and the fake settings share
 * one PolicyLog, so the order of their calls shows up in a single list.
 */
#include "policy/connection_recovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fake_policy_host.h"

namespace talvane::policy {
namespace {

using testing::FakePolicyHost;
using testing::PolicyLog;

// kOffline is what recovery_url returns for kLauncher.
constexpr const char* kLauncher = "talvane://localhost/index.html";
constexpr const char* kOffline = "talvane://localhost/index.html?offline=1";

// The host shares the test's log, so navigations and written lines can be checked in order. The
// launcher URL is dereferenced unchecked and must parse.
struct Recovery {
    std::shared_ptr<PolicyLog> log = std::make_shared<PolicyLog>();
    std::shared_ptr<FakePolicyHost> host = std::make_shared<FakePolicyHost>(log);
    ConnectionRecovery recovery{*url::Url::parse(kLauncher), host};
};

// Any existing query is replaced whole with offline=1; a fragment is kept after it.
TEST(RecoveryUrl, replaces_any_query_of_the_launcher_url_with_offline_1) {
    EXPECT_EQ(recovery_url(*url::Url::parse(kLauncher)), kOffline);
    EXPECT_EQ(recovery_url(*url::Url::parse("talvane://localhost/index.html?retry=2&x=y")), kOffline);
    EXPECT_EQ(recovery_url(*url::Url::parse("talvane://localhost/index.html?offline=1#top")), std::string(kOffline) + "#top");
}

// Three kinds of failure count as cancelled; only failed starts recovery.
TEST(CountsAsCancelled, only_a_real_failure_starts_recovery) {
    EXPECT_TRUE(counts_as_cancelled(LoadFailure::cancelled));
    EXPECT_TRUE(counts_as_cancelled(LoadFailure::interrupted_by_policy_change));
    EXPECT_TRUE(counts_as_cancelled(LoadFailure::refused_by_guard));
    EXPECT_FALSE(counts_as_cancelled(LoadFailure::failed));
}

TEST(ConnectionRecovery, a_failed_navigation_brings_back_the_offline_launcher_page) {
    Recovery r;
    r.recovery.handle_navigation_completed(LoadFailure::failed);
    EXPECT_EQ(*r.log, (PolicyLog{std::string("navigate_main ") + kOffline}));
    EXPECT_TRUE(r.recovery.recovery_shown());
}

// The second failure arrives while recovery is still shown, so it adds nothing.
TEST(ConnectionRecovery, two_quick_failures_start_one_recovery) {
    Recovery r;
    r.recovery.handle_navigation_completed(LoadFailure::failed);
    r.recovery.handle_navigation_completed(LoadFailure::failed);
    EXPECT_EQ(*r.log, (PolicyLog{std::string("navigate_main ") + kOffline}));
}

TEST(ConnectionRecovery, a_navigation_the_guard_refused_starts_none) {
    Recovery r;
    for (LoadFailure cancelled :
         {LoadFailure::refused_by_guard, LoadFailure::cancelled, LoadFailure::interrupted_by_policy_change}) {
        r.recovery.handle_navigation_completed(cancelled);
    }
    EXPECT_TRUE(r.log->empty());
    EXPECT_FALSE(r.recovery.recovery_shown());
}

// Once recovery is shown, a failing launcher page does not loop into another recovery.
TEST(ConnectionRecovery, a_failing_launcher_page_starts_nothing_further_until_a_navigation_succeeds) {
    Recovery r;
    r.recovery.handle_navigation_completed(LoadFailure::failed);  // the official site
    r.recovery.handle_navigation_completed(LoadFailure::failed);  // the launcher page itself
    EXPECT_EQ(r.log->size(), 1u);
}

// nullopt means the navigation succeeded; it clears recovery_shown, so the next failure recovers
// again.
TEST(ConnectionRecovery, after_a_successful_navigation_the_next_failure_recovers_again) {
    Recovery r;
    r.recovery.handle_navigation_completed(LoadFailure::failed);
    r.recovery.handle_navigation_completed(std::nullopt);  // the launcher page loaded
    EXPECT_FALSE(r.recovery.recovery_shown());
    r.recovery.handle_navigation_completed(LoadFailure::failed);
    EXPECT_EQ(*r.log, (PolicyLog{std::string("navigate_main ") + kOffline, std::string("navigate_main ") + kOffline}));
}

// The navigation is logged even though the host refuses it, followed by one stderr line.
// recovery_shown stays true, so the second failure neither retries nor writes again.
TEST(ConnectionRecovery, a_refused_recovery_request_writes_its_line_and_stays_shown) {
    Recovery r;
    r.host->navigation_fails = true;
    r.recovery.handle_navigation_completed(LoadFailure::failed);
    r.recovery.handle_navigation_completed(LoadFailure::failed);
    EXPECT_EQ(*r.log, (PolicyLog{std::string("navigate_main ") + kOffline,
                                 "stderr Could not open connection recovery: no route to main"}));
    EXPECT_TRUE(r.recovery.recovery_shown());
}

// Records the steps and keeps the registered handler; any step can be made to fail.
class FakeSettings final : public InputPrivacySettings {
public:
    explicit FakeSettings(std::shared_ptr<PolicyLog> log) : m_log(std::move(log)) {}

    Status disable_default_context_menus() override { return step("disable_default_context_menus"); }
    Status disable_built_in_error_page() override { return step("disable_built_in_error_page"); }
    Status disable_general_autofill() override { return step("disable_general_autofill"); }
    Status disable_password_autosave() override { return step("disable_password_autosave"); }
    // If this step fails, the handler is never stored, which is why the failure tests expect
    // completed to be empty.
    Status on_navigation_completed(std::function<void(std::optional<LoadFailure>)> handler) override {
        if (Status done = step("on_navigation_completed"); !done) return done;
        completed = std::move(handler);
        return Status::success();
    }

    // Names of the steps that return an error instead of success.
    std::set<std::string> failing;
    std::function<void(std::optional<LoadFailure>)> completed;

private:
    // The name is logged before the failure check, so a failing step still appears in the log.
    Status step(const std::string& name) {
        m_log->push_back(name);
        if (failing.count(name)) return make_error(name + " refused");
        return Status::success();
    }
    std::shared_ptr<PolicyLog> m_log;
};

// After the five steps, the stored handler drives a recovery for the launcher URL. A failure
// passed to it navigates main to the offline page.
TEST(ApplyInputPrivacySteps, turns_the_settings_off_in_order_and_hooks_recovery) {
    auto log = std::make_shared<PolicyLog>();
    FakeSettings settings(log);
    apply_input_privacy_steps(settings, kLauncher, std::make_shared<FakePolicyHost>(log));
    EXPECT_EQ(*log, (PolicyLog{"disable_default_context_menus", "disable_built_in_error_page",
                               "disable_general_autofill", "disable_password_autosave", "on_navigation_completed"}));
    ASSERT_TRUE(settings.completed);
    // Cleared so that only what the handler does is checked.
    log->clear();
    settings.completed(LoadFailure::failed);
    EXPECT_EQ(*log, (PolicyLog{std::string("navigate_main ") + kOffline}));
}

struct StepFailureCase {
    std::string step;
    std::size_t steps_run;
};

// Lets gtest print a case as its step name in failure messages.
void PrintTo(const StepFailureCase& c, std::ostream* out) { *out << c.step; }

class ApplyInputPrivacyStepFailure : public ::testing::TestWithParam<StepFailureCase> {};

// steps_run is the failing step's position, counting from 1. The log holds the steps up to and
// including it, then one stderr line, which proves the later steps were skipped.
TEST_P(ApplyInputPrivacyStepFailure, writes_one_line_and_skips_the_later_steps) {
    auto log = std::make_shared<PolicyLog>();
    FakeSettings settings(log);
    settings.failing.insert(GetParam().step);
    apply_input_privacy_steps(settings, kLauncher, std::make_shared<FakePolicyHost>(log));
    ASSERT_EQ(log->size(), GetParam().steps_run + 1);
    EXPECT_EQ(log->at(GetParam().steps_run - 1), GetParam().step);
    EXPECT_EQ(log->back(), "stderr Could not configure input privacy: " + GetParam().step + " refused");
    EXPECT_FALSE(settings.completed);
}

// Each instance is named after its step; the step names are valid test names as they stand.
INSTANTIATE_TEST_SUITE_P(Steps, ApplyInputPrivacyStepFailure,
                         ::testing::Values(StepFailureCase{"disable_default_context_menus", 1},
                                           StepFailureCase{"disable_built_in_error_page", 2},
                                           StepFailureCase{"disable_general_autofill", 3},
                                           StepFailureCase{"disable_password_autosave", 4},
                                           StepFailureCase{"on_navigation_completed", 5}),
                         [](const ::testing::TestParamInfo<StepFailureCase>& info) { return info.param.step; });

// The last log entry is the stderr line, and no handler is stored, so no recovery is attached.
TEST(ApplyInputPrivacySteps, a_launcher_url_that_does_not_parse_leaves_no_recovery) {
    auto log = std::make_shared<PolicyLog>();
    FakeSettings settings(log);
    apply_input_privacy_steps(settings, "not a url", std::make_shared<FakePolicyHost>(log));
    EXPECT_EQ(log->back(), "stderr Could not configure input privacy: the launcher URL does not parse");
    EXPECT_FALSE(settings.completed);
}

}  // namespace
}  // namespace talvane::policy
