// A click on a toast: the tap rule, the link checked again, the window brought forward and the
// page event, against a recording shell and toast facility.

#include "notifications/notification_activation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../bridge/fake_app_shell.h"
#include "../support/page_calls.h"
#include "fake_toast_facility.h"

namespace talvane::notifications {
namespace {

using bridge::testing::FakeAppShell;
using bridge::testing::Log;
using test_support::site_a;
using testing::FakeToastFacility;

// The three calls that bring main forward, in this order; every activation that gets past the tap
// and link checks begins with them.
const Log kShowMain = {"main.unminimize", "main.show", "main.set_focus"};
// The start of the logged eval entry. Each expected entry appends the JSON detail and the closing
// brackets, and together they match what notification_open_script returns.
const std::string kEval = "main.eval window.dispatchEvent(new CustomEvent('mevoke:notification-open',{detail:";

// Expected log for an activation that passes the checks: the bring-forward calls, then the given
// entries, usually the URL read and the eval.
Log shown_then(std::initializer_list<std::string> more) {
    Log log = kShowMain;
    log.insert(log.end(), more);
    return log;
}

// An empty log means the activation did nothing at all, not even bringing main forward.
struct ActivationCase {
    std::string name;
    ActivationReport report;
    Log log;
};

// Only the exact action id "tap" passes ("Tap" does not), with data holding a string href that the
// link rule accepts. The href goes to the page as it was sent, unresolved. A string userId stays a
// string, a numeric one stays a number, and a missing one becomes null.
TEST(OnNotificationActivated, brings_main_forward_and_tells_an_official_page_only_for_a_tap_with_a_valid_link) {
    const std::vector<ActivationCase> cases = {
        {"a tap",
         {"tap", ExtraData{{"href", "/friends"}, {"userId", "42"}}},
         shown_then({"main.url", kEval + R"js({"href":"/friends","userId":"42"}})))js"})},
        {"a tap with the link as it was sent",
         {"tap", ExtraData{{"href", "/servers/1/../../friends?x=1"}, {"userId", "007"}}},
         shown_then({"main.url", kEval + R"js({"href":"/servers/1/../../friends?x=1","userId":"007"}})))js"})},
        {"a link that JSON must escape",
         {"tap", ExtraData{{"href", "/servers/\"quoted\"\\"}, {"userId", "1"}}},
         shown_then({"main.url", kEval + R"js({"href":"/servers/\"quoted\"\\","userId":"1"}})))js"})},
        {"no user id",
         {"tap", ExtraData{{"href", "/servers/7"}}},
         shown_then({"main.url", kEval + R"js({"href":"/servers/7","userId":null}})))js"})},
        {"a user id that is not a string is handed back unchanged",
         {"tap", ExtraData{{"href", "/friends"}, {"userId", 42}}},
         shown_then({"main.url", kEval + R"js({"href":"/friends","userId":42}})))js"})},
        {"another action id", {"reply", ExtraData{{"href", "/friends"}, {"userId", "42"}}}, {}},
        {"an action id in other case", {"Tap", ExtraData{{"href", "/friends"}, {"userId", "42"}}}, {}},
        {"an empty action id", {"", ExtraData{{"href", "/friends"}, {"userId", "42"}}}, {}},
        {"no data", {"tap", std::nullopt}, {}},
        {"empty extra data", {"tap", ExtraData{}}, {}},
        {"no link", {"tap", ExtraData{{"userId", "42"}}}, {}},
        {"a link that is not a string", {"tap", ExtraData{{"href", 5}, {"userId", "42"}}}, {}},
        {"a null link", {"tap", ExtraData{{"href", nullptr}, {"userId", "42"}}}, {}},
        {"a refused link", {"tap", ExtraData{{"href", "/settings"}, {"userId", "42"}}}, {}},
        {"a link to a foreign host", {"tap", ExtraData{{"href", "/\\evil.example/friends"}, {"userId", "42"}}}, {}},
    };
    // Each case gets a fresh shell whose main window sits on an official page, so only the report
    // decides the outcome.
    for (const ActivationCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAppShell shell{context::AppContext{}};
        shell.add_window("main")->current_url = site_a("/channels/1");
        // The call is synchronous: the log is complete as soon as it returns.
        on_notification_activated(shell, c.report);
        EXPECT_EQ(*shell.log, c.log);
    }
}

struct PageCase {
    std::string name;
    std::string url;
    bool url_fails;
};

// The link is valid in every case, so only the page check decides. The URL is still read, but no
// eval follows.
TEST(OnNotificationActivated, brings_main_forward_without_an_event_when_its_page_is_not_official) {
    const std::vector<PageCase> cases = {
        {"launcher page", "talvane://localhost/index.html", false},
        {"foreign page", "https://evil.example/friends", false},
        {"unreadable URL", site_a("/"), true},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAppShell shell{context::AppContext{}};
        auto main = shell.add_window("main");
        main->current_url = c.url;
        // Makes the fake's url call fail, as for a window whose URL cannot be read.
        if (c.url_fails) main->failing.insert("url");
        on_notification_activated(shell, {"tap", ExtraData{{"href", "/friends"}, {"userId", "42"}}});
        EXPECT_EQ(*shell.log, shown_then({"main.url"}));
    }
}

// Without a window labelled main, nothing is logged, not even on the other window.
TEST(OnNotificationActivated, does_nothing_without_a_main_window) {
    FakeAppShell shell{context::AppContext{}};
    shell.add_window("other")->current_url = site_a("/");
    on_notification_activated(shell, {"tap", ExtraData{{"href", "/friends"}, {"userId", "42"}}});
    EXPECT_TRUE(shell.log->empty());
}

// Every step except the URL read fails, yet every call still appears in the log: a failing step
// does not stop the later ones.
TEST(OnNotificationActivated, goes_on_when_the_window_refuses_to_come_forward_or_to_evaluate) {
    FakeAppShell shell{context::AppContext{}};
    auto main = shell.add_window("main");
    main->current_url = site_a("/");
    main->failing = {"unminimize", "show", "set_focus", "eval"};
    on_notification_activated(shell, {"tap", ExtraData{{"href", "/friends"}, {"userId", "42"}}});
    EXPECT_EQ(*shell.log, shown_then({"main.url", kEval + R"js({"href":"/friends","userId":"42"}})))js"}));
}

// A use_count of 2 means the single registered listener holds its own shared reference to the
// shell.
TEST(RegisterNotificationActivation, adds_one_listener_that_keeps_the_application) {
    auto shell = std::make_shared<FakeAppShell>(context::AppContext{});
    shell->add_window("main")->current_url = site_a("/channels/1");
    FakeToastFacility toasts;
    register_notification_activation(toasts, shell);
    ASSERT_EQ(toasts.listeners.size(), 1u);
    EXPECT_EQ(shell.use_count(), 2);

    // Activating through the fake facility runs the same path as calling on_notification_activated
    // directly.
    toasts.activate({"tap", ExtraData{{"href", "/friends"}, {"userId", "42"}}});
    EXPECT_EQ(*shell->log, shown_then({"main.url", kEval + R"js({"href":"/friends","userId":"42"}})))js"}));
}

// The detail is compact JSON with href before userId. A null userId becomes JSON null, and the
// non-ASCII bytes of é stay raw UTF-8 rather than being escaped.
TEST(NotificationOpenScript, writes_the_detail_as_compact_json_with_href_first) {
    EXPECT_EQ(notification_open_script("/friends", "42"),
              R"js(window.dispatchEvent(new CustomEvent('mevoke:notification-open',{detail:{"href":"/friends","userId":"42"}})))js");
    EXPECT_EQ(notification_open_script("/servers/\xC3\xA9", nullptr),
              "window.dispatchEvent(new CustomEvent('mevoke:notification-open',{detail:{\"href\":\"/servers/\xC3\xA9\","
              "\"userId\":null}}))");
}

}  // namespace
}  // namespace talvane::notifications
