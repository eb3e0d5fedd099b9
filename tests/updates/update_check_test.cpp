#include "updates/update_check.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/case_printing.h"
#include "../support/page_calls.h"
#include "context/sites.h"
#include "update_fakes.h"
#include "updates/update_commands.h"
#include "updates/update_texts.h"

namespace talvane::updates {
namespace {

using test_support::PrintTo;

using test_support::describe;
using test_support::FakeCallingWindow;
using testing::FakeApp;
using testing::RecordingServices;
using testing::ScriptedResponse;

const std::string kEndpointA = "https://" + std::string(context::kSiteAHost) + "/desktop/releases/latest.json";
const std::string kEndpointB = "https://" + std::string(context::kSiteBHost) + "/desktop/releases/latest.json";
const std::string kOfficialPage = "https://" + std::string(context::kSiteAHost) + "/channels/@me";

std::string record(const std::string& version, const std::string& extra = "") {
    return R"({"version":")" + version + R"(","platforms":{"linux-x86_64-zip":{"url":"https://)" +
           std::string(context::kSiteBHost) + R"(/p.zip","signature":"c2ln"}})" + extra + "}";
}

ScriptedResponse json(const std::string& body, int status = 200) { return ScriptedResponse{std::nullopt, status, {}, {body}}; }
ScriptedResponse status(int code) { return ScriptedResponse{std::nullopt, code, {}, {"<html>error</html>"}}; }
ScriptedResponse failure(const std::string& text) { return ScriptedResponse{text, 0, {}, {}}; }

struct Fixture {
    RecordingServices recording;
    UpdaterServices services = recording.services();
    FakeApp app{{kEndpointA, kEndpointB}};
    PendingUpdate pending;
    WindowRef window = std::make_shared<FakeCallingWindow>("main", kOfficialPage);

    PageAnswer check() { return check_desktop_update(app, window, pending, services); }
    bool has_pending() {
        auto guard = pending.try_lock();
        return guard && guard->content().has_value();
    }
};

// --- The endpoint loop --------------------------------------------------------------------------

struct LoopCase {
    const char* name;
    std::vector<std::pair<std::string, ScriptedResponse>> responses;  // missing: unreachable
    const char* answer;                                               // describe() of the answer
    std::vector<std::string> asked;
    const char* error_line;  // a fragment of it, or "" for none
};

const std::vector<LoopCase>& loop_cases() {
    static const std::vector<LoopCase> cases = {
        {"a_204_from_site_a_is_no_update_and_site_b_is_not_asked",
         {{kEndpointA, json("", 204)}, {kEndpointB, json(record("0.1.12"))}},
         "json null",
         {kEndpointA},
         ""},
        {"site_a_down_and_site_b_valid_gives_site_b_s_update",
         {{kEndpointA, failure("Connection timed out after 20000 milliseconds")}, {kEndpointB, json(record("v0.1.12", R"(,"notes":"Fixes")"))}},
         R"(json {"version":"0.1.12","notes":"Fixes"})",
         {kEndpointA, kEndpointB},
         ""},
        {"site_a_500_and_site_b_404_fail_the_check",
         {{kEndpointA, status(500)}, {kEndpointB, status(404)}},
         "error Could not check for updates. Check your connection and try again.",
         {kEndpointA, kEndpointB},
         "Update check failed: no update endpoint answered a valid release record"},
        {"site_a_down_and_site_b_503_fail_with_site_a_s_failure",
         {{kEndpointA, failure("Could not resolve host")}, {kEndpointB, status(503)}},
         "error Could not check for updates. Check your connection and try again.",
         {kEndpointA, kEndpointB},
         "Could not resolve host"},
        {"a_200_that_is_not_json_fails_at_once_and_site_b_is_not_asked",
         {{kEndpointA, json("<html>maintenance</html>")}, {kEndpointB, json(record("0.1.12"))}},
         "error Could not check for updates. Check your connection and try again.",
         {kEndpointA},
         "is not JSON"},
        {"a_record_without_version_sends_the_check_on_to_site_b",
         {{kEndpointA, json(R"({"notes":"x"})")}, {kEndpointB, json(record("0.1.12"))}},
         R"(json {"version":"0.1.12","notes":null})",
         {kEndpointA, kEndpointB},
         ""},
        {"the_last_remembered_failure_wins",
         {{kEndpointA, json(R"({"notes":"x"})")}, {kEndpointB, failure("TLS handshake failed")}},
         "error Could not check for updates. Check your connection and try again.",
         {kEndpointA, kEndpointB},
         "TLS handshake failed"},
        {"the_same_version_is_no_update", {{kEndpointA, json(record("0.1.11"))}}, "json null", {kEndpointA}, ""},
        {"a_pre_release_of_the_same_version_is_no_update",
         {{kEndpointA, json(record("0.1.11-rc.1"))}},
         "json null",
         {kEndpointA},
         ""},
        {"build_metadata_makes_the_same_version_newer",
         {{kEndpointA, json(record("0.1.11+1"))}},
         R"(json {"version":"0.1.11+1","notes":null})",
         {kEndpointA},
         ""},
        {"a_newer_release_without_a_linux_entry_fails",
         {{kEndpointA,
           json(R"({"version":"0.1.12","platforms":{"windows-x86_64-nsis":{"url":"https://a.example/s.exe","signature":"s"}}})")}},
         "error Could not check for updates. Check your connection and try again.",
         {kEndpointA},
         "has no package for linux-x86_64-zip or linux-x86_64"},
        {"an_older_release_without_a_linux_entry_is_no_update",
         {{kEndpointA,
           json(R"({"version":"0.1.10","platforms":{"windows-x86_64-nsis":{"url":"https://a.example/s.exe","signature":"s"}}})")}},
         "json null",
         {kEndpointA},
         ""},
        {"a_2xx_other_than_200_is_read_as_a_record",
         {{kEndpointA, json(record("0.1.12"), 203)}},
         R"(json {"version":"0.1.12","notes":null})",
         {kEndpointA},
         ""},
    };
    return cases;
}

class EndpointLoopTable : public ::testing::TestWithParam<LoopCase> {};

TEST_P(EndpointLoopTable, asks_the_endpoints_in_order_and_answers_as_the_rules_say) {
    const LoopCase& c = GetParam();
    Fixture f;
    for (const auto& [url, response] : c.responses) f.recording.transport->responses[url] = response;
    EXPECT_EQ(describe(f.check()), c.answer);
    EXPECT_EQ(f.recording.transport->asked_urls(), c.asked);
    if (std::string(c.error_line).empty()) {
        EXPECT_TRUE(f.recording.error_lines->empty());
    } else {
        ASSERT_EQ(f.recording.error_lines->size(), 1u);
        EXPECT_EQ(f.recording.error_lines->front().rfind("Update check failed: ", 0), 0u);
        EXPECT_NE(f.recording.error_lines->front().find(c.error_line), std::string::npos)
            << f.recording.error_lines->front();
    }
}

INSTANTIATE_TEST_SUITE_P(Endpoints, EndpointLoopTable, ::testing::ValuesIn(loop_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateCheck, each_request_is_an_https_only_get_with_accept_user_agent_and_the_20_and_15_second_limits) {
    Fixture f;
    f.recording.transport->responses[kEndpointA] = json("", 204);
    static_cast<void>(f.check());
    const auto requests = f.recording.transport->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, kEndpointA);
    ASSERT_EQ(requests[0].headers.size(), 2u);
    EXPECT_EQ(requests[0].headers[0], (HttpHeader{"Accept", "application/json"}));
    EXPECT_EQ(requests[0].headers[1], (HttpHeader{"User-Agent", "talvane-updater/0.1.11"}));
    EXPECT_EQ(requests[0].timeout, std::chrono::seconds(20));
    EXPECT_EQ(requests[0].connect_timeout, std::chrono::seconds(15));
    EXPECT_EQ(requests[0].schemes, AllowedSchemes::https_only);
}

TEST(UpdateCheck, an_endpoint_that_is_not_https_is_refused_before_any_request_and_named_in_the_failure) {
    for (const std::string& endpoint : {"http://" + std::string(context::kSiteAHost) + "/desktop/releases/latest.json",
                                       "HTTP://" + std::string(context::kSiteAHost) + "/latest.json",
                                       "ftp://" + std::string(context::kSiteAHost) + "/latest.json"}) {
        SCOPED_TRACE(endpoint);
        Fixture f;
        f.app = FakeApp({endpoint, kEndpointB});
        f.recording.transport->responses[endpoint] = json(record("0.1.12"));
        f.recording.transport->responses[kEndpointB] = status(404);
        EXPECT_EQ(describe(f.check()), "error " + std::string(texts::kCouldNotCheck));
        EXPECT_EQ(f.recording.transport->asked_urls(), std::vector<std::string>{kEndpointB});
        EXPECT_EQ(*f.recording.error_lines,
                  std::vector<std::string>{"Update check failed: " + endpoint + ": the release record URL is not https"});
    }
}

TEST(UpdateCheck, a_quit_while_site_a_is_asked_ends_the_check_and_site_b_is_never_asked) {
    Fixture f;
    f.recording.transport->responses[kEndpointA] = failure("the transfer was stopped");
    f.recording.transport->responses[kEndpointB] = json(record("0.1.12"));
    testing::QuitDuringRequest quit;
    quit.arm(f.recording);
    EXPECT_EQ(describe(f.check()), "error " + std::string(texts::kCouldNotCheck));
    EXPECT_EQ(quit.stop_before, false);
    EXPECT_EQ(quit.stop_after, true);
    EXPECT_EQ(quit.all_ended_meanwhile, false);
    EXPECT_TRUE(f.recording.operations->all_ended());
    EXPECT_EQ(f.recording.transport->asked_urls(), std::vector<std::string>{kEndpointA});
    EXPECT_EQ(*f.recording.error_lines,
              std::vector<std::string>{"Update check failed: stopped because Talvane is quitting"});
    EXPECT_FALSE(f.has_pending());
}

TEST(UpdateCheck, a_found_update_carries_what_the_install_needs_and_no_timeout) {
    Fixture f;
    f.app = FakeApp({kEndpointA}, "a2V5", {"--hidden", "two words"});
    f.recording.transport->responses[kEndpointA] = json(record("v0.1.12", R"(,"pub_date":"2024-12-17T00:00:00Z")"));
    static_cast<void>(f.check());
    auto guard = f.pending.try_lock();
    ASSERT_TRUE(guard && guard->content());
    const UpdateHandle& update = *guard->content();
    EXPECT_EQ(update.version, "0.1.12");
    EXPECT_EQ(update.download_url, "https://" + std::string(context::kSiteBHost) + "/p.zip");
    EXPECT_EQ(update.signature, "c2ln");
    EXPECT_EQ(update.pub_date, "2024-12-17T00:00:00Z");
    EXPECT_EQ(update.pubkey, "a2V5");
    EXPECT_EQ(update.install_mode, InstallMode::passive);
    EXPECT_EQ(update.program_arguments, (std::vector<std::string>{"--hidden", "two words"}));
    EXPECT_TRUE(update.headers.empty());
}

// --- The command around it ----------------------------------------------------------------------

struct CallerCase {
    const char* name;
    const char* label;
    std::optional<std::string> url;
    const char* answer;
};

const std::vector<CallerCase>& caller_cases() {
    static const std::vector<CallerCase> cases = {
        {"main_on_an_official_page_may_check", "main", kOfficialPage, "json null"},
        {"main_on_site_b_may_check", "main", "https://" + std::string(context::kSiteBHost) + "/", "json null"},
        {"main_on_the_launcher_page_may_check", "main", "talvane://localhost/index.html", "json null"},
        {"main_on_another_site_is_refused", "main", "https://example.com/", "error Updates are only available inside Talvane"},
        {"main_on_an_official_host_over_http_is_refused", "main", "http://" + std::string(context::kSiteAHost) + "/",
         "error Updates are only available inside Talvane"},
        {"another_window_on_an_official_page_is_refused", "settings", kOfficialPage,
         "error Updates are only available inside Talvane"},
        {"a_label_in_other_case_is_refused", "Main", kOfficialPage, "error Updates are only available inside Talvane"},
        {"an_unreadable_url_is_refused", "main", std::nullopt, "error Could not identify the app"},
        {"a_url_that_does_not_parse_is_refused", "main", "not a url", "error Updates are only available inside Talvane"},
    };
    return cases;
}

class CallerTable : public ::testing::TestWithParam<CallerCase> {};

TEST_P(CallerTable, checks_the_calling_window_before_the_lock) {
    const CallerCase& c = GetParam();
    Fixture f;
    f.recording.transport->responses[kEndpointA] = json("", 204);
    f.window = std::make_shared<FakeCallingWindow>(c.label, c.url);
    auto held = f.pending.try_lock();  // a refused caller never touches the lock
    if (std::string(c.answer).rfind("error", 0) == 0) {
        EXPECT_EQ(describe(f.check()), c.answer);
    } else {
        EXPECT_EQ(describe(f.check()), "error An update operation is already running");
        held.reset();
        EXPECT_EQ(describe(f.check()), c.answer);
    }
}

INSTANTIATE_TEST_SUITE_P(Callers, CallerTable, ::testing::ValuesIn(caller_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateCheck, a_second_check_while_one_waits_for_the_network_is_refused_at_once) {
    Fixture f;
    f.recording.transport->responses[kEndpointA] = json(record("0.1.12"));
    PageAnswer second;
    PageAnswer install;
    f.recording.transport->during_request = [&] {
        second = f.check();
        install = install_desktop_update(f.window, f.pending, nullptr, f.services);
    };
    EXPECT_EQ(describe(f.check()), R"(json {"version":"0.1.12","notes":null})");
    EXPECT_EQ(describe(second), "error An update operation is already running");
    EXPECT_EQ(describe(install), "error An update operation is already running");
    EXPECT_TRUE(f.has_pending());
}

TEST(UpdateCheck, a_check_that_finds_nothing_forgets_the_earlier_update) {
    Fixture f;
    f.recording.transport->responses[kEndpointA] = json(record("0.1.12"));
    static_cast<void>(f.check());
    ASSERT_TRUE(f.has_pending());
    f.recording.transport->responses[kEndpointA] = json("", 204);
    EXPECT_EQ(describe(f.check()), "json null");
    EXPECT_FALSE(f.has_pending());
    EXPECT_EQ(describe(install_desktop_update(f.window, f.pending, nullptr, f.services)),
              "error Check for updates again before installing");
}

TEST(UpdateCheck, a_failed_check_keeps_the_earlier_update) {
    Fixture f;
    f.recording.transport->responses[kEndpointA] = json(record("0.1.12"));
    static_cast<void>(f.check());
    f.recording.transport->responses[kEndpointA] = status(500);
    EXPECT_EQ(describe(f.check()), "error Could not check for updates. Check your connection and try again.");
    EXPECT_TRUE(f.has_pending());
}

TEST(UpdateCheck, a_program_without_updater_settings_cannot_prepare_the_checker) {
    Fixture f;
    FakeApp no_endpoints({});
    EXPECT_EQ(describe(check_desktop_update(no_endpoints, f.window, f.pending, f.services)),
              "error Could not prepare the update checker");
    EXPECT_TRUE(f.pending.try_lock().has_value());  // released again
    EXPECT_TRUE(f.recording.transport->requests().empty());
}

TEST(UpdateCheck, the_bodies_fill_the_two_update_slots_of_the_dispatcher_table) {
    Fixture f;
    f.recording.transport->responses[kEndpointA] = json("", 204);
    CommandBodies bodies;
    add_update_bodies(bodies, std::make_shared<const FakeApp>(std::vector<std::string>{kEndpointA}),
                      std::make_shared<const UpdaterServices>(f.services));
    EXPECT_EQ(describe(bodies.body<"check_desktop_update">()(f.window)), "json null");
    EXPECT_EQ(describe(bodies.body<"install_desktop_update">()(f.window, nullptr)),
              "error Check for updates again before installing");
}

// The install body takes the update that the check body found, and only once.
TEST(UpdateCheck, the_two_bodies_share_one_pending_update) {
    Fixture f;
    f.recording.transport->responses[kEndpointA] = json(record("0.1.12"));
    CommandBodies bodies;
    add_update_bodies(bodies, std::make_shared<const FakeApp>(std::vector<std::string>{kEndpointA}),
                      std::make_shared<const UpdaterServices>(f.services));
    EXPECT_EQ(describe(bodies.body<"check_desktop_update">()(f.window)), R"(json {"version":"0.1.12","notes":null})");
    EXPECT_NE(describe(bodies.body<"install_desktop_update">()(f.window, nullptr)),
              "error Check for updates again before installing");
    EXPECT_EQ(describe(bodies.body<"install_desktop_update">()(f.window, nullptr)),
              "error Check for updates again before installing");
}

}  // namespace
}  // namespace talvane::updates
