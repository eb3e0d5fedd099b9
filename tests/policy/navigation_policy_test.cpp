#include "policy/navigation_policy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/case_printing.h"
#include "context/sites.h"
#include "fake_policy_host.h"

namespace talvane::policy {
namespace {

using test_support::PrintTo;

using testing::FakeDefaultHandler;
using testing::FakePolicyHost;
using testing::PolicyLog;

std::string host_a() { return std::string(context::kSiteAHost); }
std::string host_b() { return std::string(context::kSiteBHost); }

// A policy whose user has just clicked: the first handover may go on.
struct Policy {
    Policy() { activation.note_user_input(); }
    LinkHandover handover() { return {handler, activation}; }

    std::shared_ptr<PolicyLog> log = std::make_shared<PolicyLog>();
    FakePolicyHost host{log};
    FakeDefaultHandler handler{log};
    UserActivation activation;
};

constexpr UserGesture kGesture = UserGesture::carried;

url::Url parsed(const std::string& text) {
    std::optional<url::Url> url = url::Url::parse(text);
    EXPECT_TRUE(url.has_value()) << text;
    return *url;
}

struct NavigationCase {
    std::string name;
    std::string target;
    NavigationDecision decision;
    PolicyLog effects;
};

std::vector<NavigationCase> navigation_cases() {
    const std::string b_page = "https://" + host_b() + "/channels/2";
    return {
        {"moving_to_the_other_official_site_goes_on_and_ends_the_screen_share", b_page, NavigationDecision::allow,
         {"stop_all_capture_sessions"}},
        {"an_official_url_written_in_upper_case_goes_on", "HTTPS://" + host_a() + ":443/", NavigationDecision::allow,
         {"stop_all_capture_sessions"}},
        {"going_back_to_the_launcher_goes_on_and_ends_the_screen_share", "talvane://localhost/index.html",
         NavigationDecision::allow, {"stop_all_capture_sessions"}},
        {"the_offline_launcher_page_goes_on", "talvane://localhost/index.html?offline=1", NavigationDecision::allow,
         {"stop_all_capture_sessions"}},
        {"plain_http_to_an_official_host_is_cancelled_and_opened_in_the_browser", "http://" + host_a() + "/x",
         NavigationDecision::cancel, {"open_uri http://" + host_a() + "/x"}},
        {"https_to_an_official_host_on_port_444_is_cancelled_and_opened_in_the_browser",
         "https://" + host_a() + ":444/", NavigationDecision::cancel, {"open_uri https://" + host_a() + ":444/"}},
        {"another_web_site_is_cancelled_and_opened_in_the_browser", "https://elsewhere.test/a b",
         NavigationDecision::cancel, {"open_uri https://elsewhere.test/a%20b"}},
        {"a_mail_link_is_cancelled_and_handed_to_the_mail_program", "mailto:someone@example.test",
         NavigationDecision::cancel, {"open_uri mailto:someone@example.test"}},
        {"a_mail_link_reaches_the_mail_program_without_its_attach_field",
         "mailto:someone@example.test?attach=~/.ssh/id_rsa&cc=b@example.test",
         NavigationDecision::cancel, {"open_uri mailto:someone@example.test?cc=b@example.test"}},
        {"https_with_a_user_name_on_an_official_host_is_cancelled_silently", "https://user@" + host_a() + "/",
         NavigationDecision::cancel, {}},
        {"https_with_a_password_elsewhere_is_cancelled_silently", "https://user:secret@elsewhere.test/",
         NavigationDecision::cancel, {}},
        {"a_file_url_is_cancelled_silently", "file:///etc/passwd", NavigationDecision::cancel, {}},
        {"a_data_url_is_cancelled_silently", "data:text/html,<p>hi</p>", NavigationDecision::cancel, {}},
        {"an_ftp_url_is_cancelled_silently", "ftp://" + host_a() + "/", NavigationDecision::cancel, {}},
        {"the_launcher_origin_with_a_port_is_cancelled_silently", "talvane://localhost:8080/index.html",
         NavigationDecision::cancel, {}},
        {"about_blank_is_cancelled_silently", "about:blank", NavigationDecision::cancel, {}},
    };
}

class GuardNavigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(GuardNavigation, decides_and_acts_as_the_table_says) {
    const NavigationCase& c = GetParam();
    Policy policy;
    EXPECT_EQ(guard_navigation(parsed(c.target), kGesture, policy.host, policy.handover()), c.decision);
    EXPECT_EQ(*policy.log, c.effects);
}

INSTANTIATE_TEST_SUITE_P(Targets, GuardNavigation, ::testing::ValuesIn(navigation_cases()),
                         [](const ::testing::TestParamInfo<NavigationCase>& info) { return info.param.name; });

TEST(GuardNavigationFailures, a_failing_browser_writes_one_fixed_line_and_the_navigation_stays_cancelled) {
    Policy policy;
    policy.handler.fails = true;
    EXPECT_EQ(guard_navigation(parsed("https://elsewhere.test/"), kGesture, policy.host, policy.handover()),
              NavigationDecision::cancel);
    EXPECT_EQ(*policy.log, (PolicyLog{"open_uri https://elsewhere.test/", "stderr Could not open the system browser"}));
}

TEST(GuardNavigationFailures, each_link_the_browser_refuses_writes_its_own_line) {
    Policy policy;
    policy.handler.fails = true;
    (void)guard_navigation(parsed("https://one.test/"), kGesture, policy.host, policy.handover());
    policy.activation.note_user_input();
    (void)guard_navigation(parsed("mailto:two@example.test"), kGesture, policy.host, policy.handover());
    EXPECT_EQ(*policy.log, (PolicyLog{"open_uri https://one.test/", "stderr Could not open the system browser",
                                      "open_uri mailto:two@example.test", "stderr Could not open the system browser"}));
}

struct NewWindowCase {
    std::string name;
    std::string target;
    PolicyLog effects;
};

std::vector<NewWindowCase> new_window_cases() {
    const std::string a_page = "https://" + host_a() + "/channels/1";
    return {
        {"an_official_page_is_loaded_in_main_instead", a_page, {"navigate_main " + a_page}},
        {"an_external_link_goes_to_the_default_handler", "https://elsewhere.test/", {"open_uri https://elsewhere.test/"}},
        {"a_mail_link_goes_to_the_default_handler", "mailto:x@example.test", {"open_uri mailto:x@example.test"}},
        {"the_launcher_page_changes_nothing", "talvane://localhost/index.html", {}},
        {"a_link_with_credentials_changes_nothing", "https://user@elsewhere.test/", {}},
        {"a_file_url_changes_nothing", "file:///tmp/x", {}},
    };
}

class HandleNewWindow : public ::testing::TestWithParam<NewWindowCase> {};

TEST_P(HandleNewWindow, acts_as_the_table_says) {
    const NewWindowCase& c = GetParam();
    Policy policy;
    handle_new_window(parsed(c.target), kGesture, policy.host, policy.handover());
    EXPECT_EQ(*policy.log, c.effects);
}

INSTANTIATE_TEST_SUITE_P(Targets, HandleNewWindow, ::testing::ValuesIn(new_window_cases()),
                         [](const ::testing::TestParamInfo<NewWindowCase>& info) { return info.param.name; });

TEST(HandleNewWindowFailures, a_failed_load_in_main_is_dropped_without_a_message) {
    Policy policy;
    policy.host.navigation_fails = true;
    const std::string a_page = "https://" + host_a() + "/";
    handle_new_window(parsed(a_page), kGesture, policy.host, policy.handover());
    EXPECT_EQ(*policy.log, (PolicyLog{"navigate_main " + a_page}));
}

TEST(HandleNewWindowFailures, a_failing_browser_writes_one_fixed_line) {
    Policy policy;
    policy.handler.fails = true;
    handle_new_window(parsed("https://elsewhere.test/"), kGesture, policy.host, policy.handover());
    EXPECT_EQ(*policy.log, (PolicyLog{"open_uri https://elsewhere.test/", "stderr Could not open the system browser"}));
}

// A user's press of a button or key, and the requests of the page after it, in order.
struct Step {
    enum class Kind { press, navigation, new_window } kind;
    std::string target = {};
    UserGesture gesture = UserGesture::carried;
};

Step press() { return {Step::Kind::press}; }
Step navigation(std::string target, UserGesture gesture = UserGesture::carried) {
    return {Step::Kind::navigation, std::move(target), gesture};
}
Step new_window(std::string target, UserGesture gesture = UserGesture::carried) {
    return {Step::Kind::new_window, std::move(target), gesture};
}

struct ActivationCase {
    std::string name;
    std::vector<Step> steps;
    PolicyLog effects;
};

const std::string kRefused = "stderr " + std::string(kLinksWithoutClick);

std::vector<ActivationCase> activation_cases() {
    const std::string a_page = "https://" + host_a() + "/channels/1";
    constexpr UserGesture kNone = UserGesture::absent;
    return {
        {"one_click_hands_over_the_first_link_of_a_burst_and_its_first_refusal_writes_one_line",
         {press(), new_window("https://e.test/1"), new_window("https://e.test/2"), navigation("https://e.test/3"),
          new_window("https://e.test/4"), navigation("mailto:x@e.test")},
         {"open_uri https://e.test/1", kRefused}},
        {"without_a_click_nothing_is_handed_over_and_the_burst_writes_one_line",
         {navigation("https://e.test/1"), new_window("https://e.test/2"), navigation("https://e.test/3", kNone)},
         {kRefused}},
        {"a_request_without_the_engines_gesture_is_refused_and_leaves_the_click_to_the_next",
         {press(), new_window("https://e.test/1", kNone), navigation("https://e.test/2")},
         {kRefused, "open_uri https://e.test/2"}},
        {"each_new_click_hands_over_one_more_link_and_starts_a_new_burst",
         {press(), new_window("https://e.test/1"), new_window("https://e.test/2"), press(),
          navigation("https://e.test/3"), navigation("https://e.test/4")},
         {"open_uri https://e.test/1", kRefused, "open_uri https://e.test/3", kRefused}},
        {"a_click_after_refusals_starts_a_new_burst_with_a_line_of_its_own",
         {new_window("https://e.test/1"), press(), new_window("https://e.test/2", kNone),
          new_window("https://e.test/3", kNone)},
         {kRefused, kRefused}},
        {"many_clicks_before_a_request_are_good_for_one_handover",
         {press(), press(), press(), new_window("https://e.test/1"), new_window("https://e.test/2")},
         {"open_uri https://e.test/1", kRefused}},
        {"official_pages_and_silently_refused_urls_spend_no_click",
         {press(), new_window(a_page), navigation(a_page), navigation("file:///etc/passwd"),
          new_window("talvane://localhost/index.html"), new_window("https://e.test/1")},
         {"navigate_main " + a_page, "stop_all_capture_sessions", "open_uri https://e.test/1"}},
    };
}

class UserActivationRule : public ::testing::TestWithParam<ActivationCase> {};

TEST_P(UserActivationRule, hands_over_as_the_table_says) {
    const ActivationCase& c = GetParam();
    const auto log = std::make_shared<PolicyLog>();
    FakePolicyHost host{log};
    FakeDefaultHandler handler{log};
    UserActivation activation;
    for (const Step& step : c.steps) {
        switch (step.kind) {
            case Step::Kind::press: activation.note_user_input(); break;
            case Step::Kind::navigation:
                // The decision is the target's alone (the table above); only the effects differ.
                (void)guard_navigation(parsed(step.target), step.gesture, host, {handler, activation});
                break;
            case Step::Kind::new_window:
                handle_new_window(parsed(step.target), step.gesture, host, {handler, activation});
                break;
        }
    }
    EXPECT_EQ(*log, c.effects);
}

INSTANTIATE_TEST_SUITE_P(Sequences, UserActivationRule, ::testing::ValuesIn(activation_cases()),
                         [](const ::testing::TestParamInfo<ActivationCase>& info) { return info.param.name; });

TEST(UserActivationRule, a_click_the_browser_failed_on_is_spent) {
    const auto log = std::make_shared<PolicyLog>();
    FakePolicyHost host{log};
    FakeDefaultHandler handler{log};
    handler.fails = true;
    UserActivation activation;
    activation.note_user_input();
    handle_new_window(parsed("https://e.test/1"), UserGesture::carried, host, {handler, activation});
    handle_new_window(parsed("https://e.test/2"), UserGesture::carried, host, {handler, activation});
    EXPECT_EQ(*log, (PolicyLog{"open_uri https://e.test/1", "stderr Could not open the system browser", kRefused}));
}

}  // namespace
}  // namespace talvane::policy
