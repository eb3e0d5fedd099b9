#include "policy/external_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "../support/case_printing.h"
#include "../support/page_calls.h"
#include "context/sites.h"
#include "fake_policy_host.h"

namespace talvane::policy {
namespace {

using test_support::PrintTo;

using test_support::FakeCallingWindow;
using testing::FakeDefaultHandler;
using testing::PolicyLog;

std::string official_page() { return "https://" + std::string(context::kSiteAHost) + "/channels/1"; }
std::string launcher_page() { return "talvane://localhost/index.html"; }

// A link of exactly `bytes` bytes: https://example.test/ and a path of 'a's.
std::string link_of_bytes(std::size_t bytes) {
    std::string link = "https://example.test/";
    link.append(bytes - link.size(), 'a');
    return link;
}

// 1,000 characters of three bytes each (U+20AC, the euro sign) after the host.
std::string link_of_three_byte_characters() {
    std::string link = "https://example.test/";
    for (int i = 0; i < 1000; ++i) link += "\xE2\x82\xAC";
    return link;
}

struct LinkCase {
    std::string name;
    std::string label;
    std::optional<std::string> page;
    std::string link;
    bool handler_fails;
    // Empty: answered null.
    std::string error;
    // What reaches the handler; empty: nothing.
    std::string handed_over;
};

std::vector<LinkCase> link_cases() {
    const std::string official_link = "https://" + std::string(context::kSiteBHost) + "/invite/x";
    return {
        {"hands_a_web_link_from_the_official_page_to_the_default_handler", "main", official_page(),
         "https://example.test/page?q=1#top", false, "", "https://example.test/page?q=1#top"},
        {"hands_a_mail_link_to_the_default_handler", "main", official_page(), "mailto:someone@example.test", false, "",
         "mailto:someone@example.test"},
        {"hands_a_mail_link_over_without_its_attach_field", "main", official_page(),
         "mailto:a@example.test?subject=Hi%20there&attach=%2Fetc%2Fpasswd&body=x%26attach%3Dy", false, "",
         "mailto:a@example.test?subject=Hi%20there&body=x%26attach%3Dy"},
        {"opens_a_link_to_an_official_site_in_the_browser_not_in_the_window", "main", official_page(), official_link,
         false, "", official_link},
        {"hands_over_the_normalised_link_with_lower_case_scheme_and_host", "main", official_page(),
         "HTTPS://EXAMPLE.Test/Path", false, "", "https://example.test/Path"},
        {"hands_over_the_link_without_the_spaces_around_it", "main", official_page(), "  https://example.test/x  ",
         false, "", "https://example.test/x"},
        {"hands_over_a_link_of_exactly_2048_bytes", "main", official_page(), link_of_bytes(2048), false, "",
         link_of_bytes(2048)},
        {"refuses_a_link_of_2049_bytes_even_from_the_official_page", "main", official_page(), link_of_bytes(2049),
         false, "Open links from the official Talvane window.", ""},
        {"counts_three_byte_characters_as_three_bytes_each", "main", official_page(), link_of_three_byte_characters(),
         false, "Open links from the official Talvane window.", ""},
        {"counts_the_spaces_around_a_link_towards_the_limit", "main", official_page(),
         " " + link_of_bytes(2048), false, "Open links from the official Talvane window.", ""},
        {"cannot_identify_a_caller_whose_page_cannot_be_read", "main", std::nullopt, "https://example.test/", false,
         "Could not identify the app", ""},
        {"refuses_the_launcher_page", "main", launcher_page(), "https://example.test/", false,
         "Open links from the official Talvane window.", ""},
        {"refuses_a_page_that_is_no_official_site", "main", "https://elsewhere.test/", "https://example.test/", false,
         "Open links from the official Talvane window.", ""},
        {"refuses_an_official_host_over_plain_http", "main", "http://" + std::string(context::kSiteAHost) + "/",
         "https://example.test/", false, "Open links from the official Talvane window.", ""},
        {"refuses_a_window_other_than_main", "other", official_page(), "https://example.test/", false,
         "Open links from the official Talvane window.", ""},
        {"answers_invalid_link_for_a_bare_host_name", "main", official_page(), "example.test", false, "Invalid link",
         ""},
        {"answers_invalid_link_for_an_empty_link", "main", official_page(), "", false, "Invalid link", ""},
        {"cannot_open_an_ftp_link", "main", official_page(), "ftp://example.test/file", false,
         "This link cannot be opened.", ""},
        {"cannot_open_a_file_link", "main", official_page(), "file:///etc/passwd", false,
         "This link cannot be opened.", ""},
        {"cannot_open_an_https_link_with_a_user_name", "main", official_page(), "https://user@example.test/", false,
         "This link cannot be opened.", ""},
        {"cannot_open_an_https_link_with_a_password", "main", official_page(), "https://:secret@example.test/",
         false, "This link cannot be opened.", ""},
        {"reports_a_failing_browser_with_its_own_sentence", "main", official_page(), "https://example.test/", true,
         "Could not open the default browser.", "https://example.test/"},
        {"reports_a_failing_mail_program_with_the_same_sentence", "main", official_page(),
         "mailto:someone@example.test", true, "Could not open the default browser.", "mailto:someone@example.test"},
    };
}

class OpenExternalLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(OpenExternalLink, answers_and_hands_over_as_the_table_says) {
    const LinkCase& c = GetParam();
    auto log = std::make_shared<PolicyLog>();
    auto handler = std::make_shared<FakeDefaultHandler>(log);
    handler->fails = c.handler_fails;
    const auto body = make_open_external_link_body(handler);

    const PageAnswer answer = body(std::make_shared<FakeCallingWindow>(c.label, c.page), c.link);

    if (c.error.empty()) {
        ASSERT_TRUE(std::holds_alternative<JsonAnswer>(answer));
        EXPECT_TRUE(std::get<JsonAnswer>(answer).value.is_null());
    } else {
        ASSERT_TRUE(std::holds_alternative<ErrorAnswer>(answer));
        EXPECT_EQ(std::get<ErrorAnswer>(answer).message, c.error);
    }
    const PolicyLog expected = c.handed_over.empty() ? PolicyLog{} : PolicyLog{"open_uri " + c.handed_over};
    EXPECT_EQ(*log, expected);
}

INSTANTIATE_TEST_SUITE_P(Links, OpenExternalLink, ::testing::ValuesIn(link_cases()),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

TEST(OpenExternalLinkCaller, a_call_from_outside_any_window_cannot_identify_the_app) {
    auto log = std::make_shared<PolicyLog>();
    FakeDefaultHandler handler(log);
    const PageAnswer answer = open_external_link(handler, nullptr, "https://example.test/");
    ASSERT_TRUE(std::holds_alternative<ErrorAnswer>(answer));
    EXPECT_EQ(std::get<ErrorAnswer>(answer).message, "Could not identify the app");
    EXPECT_TRUE(log->empty());
}

TEST(OpenExternalLinkCaller, fills_the_command_slot_of_the_dispatcher) {
    CommandBodies bodies;
    auto log = std::make_shared<PolicyLog>();
    bodies.set<"open_external_link">(make_open_external_link_body(std::make_shared<FakeDefaultHandler>(log)));
    const PageAnswer answer = bodies.body<"open_external_link">()(
        std::make_shared<FakeCallingWindow>("main", official_page()), "https://example.test/");
    EXPECT_TRUE(std::holds_alternative<JsonAnswer>(answer));
    EXPECT_EQ(*log, (PolicyLog{"open_uri https://example.test/"}));
}

TEST(BrowserOpenError, is_one_fixed_sentence_whatever_the_failure) {
    EXPECT_EQ(browser_open_error(make_error("gio: no application registered for https")),
              "Could not open the default browser.");
}

TEST(MaxExternalLinkBytes, is_2048) { EXPECT_EQ(MAX_EXTERNAL_LINK_BYTES, 2048u); }

}  // namespace
}  // namespace talvane::policy
