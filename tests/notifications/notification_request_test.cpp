// show_desktop_notification: the caller check, the limits, the link rule and the toast.

#include "notifications/notification_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../support/page_calls.h"
#include "bridge/dispatch_page_command.h"
#include "fake_toast_facility.h"

namespace talvane::notifications {
namespace {

using test_support::describe;
using test_support::FakeCallingWindow;
using test_support::site_a;
using test_support::site_b;
using testing::FakeToastFacility;

// The answer the body gives before it returns; "none yet" when it answers later.
std::string answer_of(ToastFacility& toasts, const CallingWindow& window, const Alert& alert) {
    // Set only if the body answers synchronously; a held answer leaves "none yet". The
    // failure-line callback is discarded here.
    std::optional<PageAnswer> answer;
    show_desktop_notification(
        toasts, window, alert, [&answer](PageAnswer given) { answer = std::move(given); }, [](std::string_view) {});
    return answer ? describe(*answer) : "none yet";
}

// Plain concatenation, used to build inputs with an exact number of characters or bytes.
std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
}

// Fields in order: title, body, href, user id, sound. This alert passes every check, so each
// with_* helper changes exactly one of them.
Alert valid_alert() { return Alert{"Mira", "hello", "/friends", "42", true}; }

// The caller every limit test uses: the main window on site A, which the caller test shows is
// accepted.
const FakeCallingWindow kOfficialMain("main", site_a("/channels/1"));

// kShown is what describe prints for the success answer; kInvalid is the sentence for any alert
// that fails a check.
const std::string kShown = "json null";
const std::string kInvalid = "error Invalid notification.";

struct AlertCase {
    std::string name;
    Alert alert;
    std::string answer;
};

// A fresh facility per case; the toast count proves that a rejected alert never reaches show.
void expect_answers(const std::vector<AlertCase>& cases) {
    for (const AlertCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeToastFacility toasts;
        EXPECT_EQ(answer_of(toasts, kOfficialMain, c.alert), c.answer);
        EXPECT_EQ(toasts.shown.size(), c.answer == kShown ? 1u : 0u);
    }
}

// Each helper changes one field of a valid alert, so a rejection can come only from that field.
Alert with_title(std::string title) { Alert a = valid_alert(); a.title = std::move(title); return a; }
Alert with_body(std::string body) { Alert a = valid_alert(); a.body = std::move(body); return a; }
Alert with_href(std::string href) { Alert a = valid_alert(); a.href = std::move(href); return a; }
Alert with_user_id(std::string id) { Alert a = valid_alert(); a.user_id = std::move(id); return a; }

// Limits are code points: 120 emoji of four bytes each, 480 bytes in all, still pass, while 121
// single-byte characters do not. An empty title and body pass.
TEST(ShowDesktopNotification, counts_title_and_body_in_characters_not_bytes) {
    expect_answers({
        {"title of 120 characters", with_title(repeat("t", 120)), kShown},
        {"title of 121 characters", with_title(repeat("t", 121)), kInvalid},
        {"title of 120 four-byte characters", with_title(repeat("\xF0\x9F\x98\x80", 120)), kShown},
        {"title of 121 four-byte characters", with_title(repeat("\xF0\x9F\x98\x80", 121)), kInvalid},
        {"title of 120 two-byte characters", with_title(repeat("\xC3\xA9", 120)), kShown},
        {"body of 500 characters", with_body(repeat("b", 500)), kShown},
        {"body of 501 characters", with_body(repeat("b", 501)), kInvalid},
        {"body of 500 three-byte characters", with_body(repeat("\xE2\x82\xAC", 500)), kShown},
        {"body of 501 three-byte characters", with_body(repeat("\xE2\x82\xAC", 501)), kInvalid},
        {"empty title and body", Alert{"", "", "/friends", "1", false}, kShown},
    });
}

// Only ASCII 0-9 counts as a digit, so the Arabic-Indic and fullwidth digits fail. No sign is
// allowed, and leading zeros are accepted.
TEST(ShowDesktopNotification, takes_only_a_user_id_of_one_to_twenty_ascii_digits) {
    expect_answers({
        {"one digit", with_user_id("7"), kShown},
        {"twenty digits", with_user_id(repeat("9", 20)), kShown},
        {"leading zeros", with_user_id("0000000000000000042"), kShown},
        {"a lone zero", with_user_id("0"), kShown},
        {"twenty-one digits", with_user_id(repeat("1", 21)), kInvalid},
        {"empty", with_user_id(""), kInvalid},
        {"minus one", with_user_id("-1"), kInvalid},
        {"a letter", with_user_id("12a"), kInvalid},
        {"a space", with_user_id("12 3"), kInvalid},
        {"a leading plus", with_user_id("+1"), kInvalid},
        {"an Arabic-Indic digit", with_user_id("1\xD9\xA3"), kInvalid},
        {"a fullwidth digit", with_user_id("\xEF\xBC\x91"), kInvalid},
    });
}

// Only a sample: show_desktop_notification applies the same rule that is_valid_notification_href
// is tested with below.
TEST(ShowDesktopNotification, checks_the_link_with_the_link_rule) {
    expect_answers({
        {"friends", with_href("/friends"), kShown},
        {"a server", with_href("/servers/12/channels/3"), kShown},
        {"a foreign host", with_href("/\\evil.example/friends"), kInvalid},
        {"servers without the slash", with_href("/servers"), kInvalid},
    });
}

struct HrefCase {
    std::string href;
    bool valid;
};

// After normalising, the path must be exactly /friends (a query or fragment may follow) or must
// begin with /servers/, compared case-sensitively. For example, /servers/1/../../friends resolves
// to /friends and passes, while /servers/%2e%2e/admin becomes /admin and fails. /friends/.. and
// /servers/%2e%2e both resolve to / and fail. A tab or newline is dropped, so /fri\tends reads
// /friends. /%66riends stays encoded, so it is not /friends.
TEST(IsValidNotificationHref, takes_friends_and_anything_below_servers_on_the_official_site) {
    const std::vector<HrefCase> cases = {
        {"/friends", true},
        {"/friends?tab=online", true},
        {"/friends#top", true},
        {"/friends?a=1#b", true},
        {"/friends/", false},
        {"/Friends", false},
        {"/FRIENDS", false},
        {"/friendsx", false},
        {"/", false},
        {"/servers/", true},
        {"/servers/123", true},
        {"/servers/123/channels/456?jump=1", true},
        {"/servers", false},
        {"/Servers/1", false},
        {"/serversx/1", false},
        // Only a link relative to the site's root.
        {"//x", false},
        {"//evil.example/friends", false},
        {"/\\evil.example", false},
        {"/\\evil.example/servers/1", false},
        {"friends", false},
        {"servers/1", false},
        {"https://" + std::string(context::kSiteAHost) + "/friends", false},
        {"", false},
        {"?x", false},
        {"#friends", false},
        // Dot segments are resolved first, percent-encoded ones included.
        {"/servers/../friends", true},
        {"/servers/1/../../friends", true},
        {"/servers/%2e%2e/friends", true},
        {"/servers/%2E%2E/friends", true},
        {"/servers/./1", true},
        {"/servers/../admin", false},
        {"/servers/%2e%2e/admin", false},
        {"/servers/%2e%2e/%2e%2e/settings", false},
        {"/friends/..", false},
        {"/servers/%2e%2e", false},
        // The standard's other rules: a backslash is a slash, tab and newline go.
        {"/servers\\1", true},
        {"/fri\tends", true},
        {"/fri\nends", true},
        // The comparison is on the percent-encoded path.
        {"/servers/caf\xC3\xA9", true},
        {"/%66riends", false},
        {"/friends%2F", false},
    };
    // The href itself is the trace label, since it identifies each case.
    for (const HrefCase& c : cases) {
        SCOPED_TRACE(c.href);
        EXPECT_EQ(is_valid_notification_href(c.href), c.valid);
    }
}

// The limit covers the whole href, prefix included: 9 prefix bytes plus 247 digits make 256 and
// pass, while 248 digits make 257 and fail.
TEST(IsValidNotificationHref, takes_up_to_256_bytes) {
    const std::string prefix = "/servers/";
    EXPECT_TRUE(is_valid_notification_href(prefix + repeat("1", 256 - prefix.size())));
    EXPECT_FALSE(is_valid_notification_href(prefix + repeat("1", 257 - prefix.size())));
    // Bytes, not characters: 83 three-byte characters after the prefix make 258 bytes.
    EXPECT_FALSE(is_valid_notification_href(prefix + repeat("\xE2\x82\xAC", 83)));
}

// A url of nullopt stands for a window whose URL cannot be read.
struct CallerCase {
    std::string name;
    std::string label;
    std::optional<std::string> url;
    bool accepted;
};

// Accepted callers are only the window labelled main on https site A or site B, on the default
// port. The launcher page, plain http, a foreign host, an unreadable URL and any other label are
// refused.
TEST(ShowDesktopNotification, answers_only_main_on_an_official_page) {
    const std::vector<CallerCase> cases = {
        {"site A", "main", site_a("/channels/1"), true},
        {"site B", "main", site_b("/"), true},
        {"launcher page", "main", "talvane://localhost/index.html", false},
        {"another window", "other", site_a("/"), false},
        {"unreadable URL", "main", std::nullopt, false},
        {"plain http", "main", "http://" + std::string(context::kSiteAHost) + "/", false},
        {"a foreign host", "main", "https://evil.example/", false},
    };
    for (const CallerCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeToastFacility toasts;
        // An invalid request too: the caller is checked first.
        for (const Alert& alert : {valid_alert(), with_user_id("")}) {
            // A refused caller gets the availability sentence even for the invalid alert, which
            // shows the caller is checked before the alert. An accepted caller gets kInvalid for
            // the empty user id.
            const std::string expected = !c.accepted                    ? "error Notifications are only available in Talvane."
                                         : alert.user_id.empty()       ? kInvalid
                                                                       : kShown;
            EXPECT_EQ(answer_of(toasts, FakeCallingWindow(c.label, c.url), alert), expected);
        }
        // Per accepted caller, only the valid alert reaches the facility, so exactly one toast; a
        // refused caller gets none.
        EXPECT_EQ(toasts.shown.size(), c.accepted ? 1u : 0u);
    }
}

// The toast carries the title and body unchanged, silent set to the opposite of sound, and extra
// data holding the href as sent (not resolved) and the user id.
TEST(ShowDesktopNotification, hands_one_toast_with_the_link_as_sent_and_silent_without_sound) {
    FakeToastFacility toasts;
    Alert alert{"Mira", "see you \xF0\x9F\x98\x80", "/servers/1/../../friends?x=1", "007", false};
    EXPECT_EQ(answer_of(toasts, kOfficialMain, alert), kShown);
    ASSERT_EQ(toasts.shown.size(), 1u);
    const Toast expected{"Mira", "see you \xF0\x9F\x98\x80", true,
                         ExtraData{{"href", "/servers/1/../../friends?x=1"}, {"userId", "007"}}};
    EXPECT_EQ(toasts.shown[0], expected);
    // "007" stays a JSON string with its leading zeros, not the number 7.
    EXPECT_TRUE(toasts.shown[0].extra_data.at("userId").is_string());

    // The same facility keeps the first toast, so the second one is at index 1; sound true makes
    // it not silent.
    alert.sound = true;
    EXPECT_EQ(answer_of(toasts, kOfficialMain, alert), kShown);
    EXPECT_FALSE(toasts.shown.at(1).silent);
}

// The page gets a fixed sentence, not the facility's own error.
TEST(ShowDesktopNotification, answers_its_own_sentence_when_the_facility_fails) {
    FakeToastFacility toasts;
    toasts.show_fails = true;
    EXPECT_EQ(answer_of(toasts, kOfficialMain, valid_alert()),
              "error Windows could not show this notification.");
}

// hold_outcome makes the fake keep each outcome callback instead of calling it, so no answer
// exists until the test calls one.
TEST(ShowDesktopNotification, answers_when_the_facility_reports_and_not_before) {
    FakeToastFacility toasts;
    toasts.hold_outcome = true;
    std::vector<std::string> answers;
    std::vector<std::string> failure_lines;
    for (int i = 0; i < 2; ++i) {
        show_desktop_notification(
            toasts, kOfficialMain, valid_alert(), [&answers](PageAnswer given) { answers.push_back(describe(given)); },
            [&failure_lines](std::string_view line) { failure_lines.emplace_back(line); });
    }
    EXPECT_TRUE(answers.empty());
    ASSERT_EQ(toasts.held.size(), 2u);
    // The outcomes may come in any order; each answers its own request once.
    toasts.held[1](make_error("the notification server did not answer within 5000 ms"));
    toasts.held[0](Status::success());
    EXPECT_EQ(answers, (std::vector<std::string>{"error Windows could not show this notification.", kShown}));
    // The facility's reason goes to the program's line, never to the page; a shown toast writes none.
    EXPECT_EQ(failure_lines, (std::vector<std::string>{
                                 "Could not show a notification: the notification server did not answer within 5000 ms"}));
}

// Fails the test if the dispatcher hands the body to the runtime, proving the body runs on the
// calling thread.
class NoRuntime final : public TaskRuntime {
public:
    void spawn(std::function<void()>) override { ADD_FAILURE() << "show_desktop_notification runs at once"; }
};

// Goes through the argument reader and the dispatcher as a page call would, rather than calling
// the body directly.
TEST(ShowDesktopNotification, runs_from_the_dispatcher_behind_the_argument_reader) {
    FakeToastFacility toasts;
    CommandBodies bodies;
    // The body is registered under the command name and receives the typed window, the alert and
    // the deferred answer.
    bodies.set<"show_desktop_notification">([&toasts](WindowRef window, Alert alert, AnswerLater answer) {
        show_desktop_notification(toasts, *window, alert, std::move(answer), [](std::string_view) {});
    });
    NoRuntime runtime;
    PageCommandDispatcher dispatcher(std::move(bodies), runtime);

    // The alert arrives as a positional array: title, body, href, user id, sound.
    Result<ArgumentObject> arguments = parse_argument_object(R"({"alert":["Hi","there","/friends","42",false]})");
    ASSERT_TRUE(arguments.ok());
    std::optional<PageAnswer> answer;
    PageCall call{"show_desktop_notification", std::move(*arguments),
                  std::make_shared<FakeCallingWindow>("main", site_a("/")),
                  AnswerSlot([&answer](PageAnswer given) { answer = std::move(given); })};
    // The answer must already be set when dispatch returns, since nothing was spawned.
    ASSERT_TRUE(dispatcher.dispatch_page_command(std::move(call)));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(describe(*answer), kShown);
    ASSERT_EQ(toasts.shown.size(), 1u);
    // sound false in the array gives a silent toast.
    EXPECT_EQ(toasts.shown[0], (Toast{"Hi", "there", true, ExtraData{{"href", "/friends"}, {"userId", "42"}}}));
}

}  // namespace
}  // namespace talvane::notifications
