// The freedesktop toast facility against notification servers on a private session bus (the test
// runs under dbus-run-session with tests/notifications/fdo/private-session.conf, which starts
// nothing on demand): a recording server of the test's own, and none at all. The facility's
// signals arrive on this thread's default main context, which the test pumps with a bounded wait.

#include "notifications/fdo/fdo_toast_facility.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "../../support/glib_pump.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../bridge/fake_app_shell.h"
#include "../../support/page_calls.h"
#include "../fake_toast_facility.h"
#include "context/window_icon.h"
#include "notifications/notification_activation.h"
#include "notifications/notification_request.h"
#include "recording_notification_server.h"
#include "show_and_wait.h"

namespace talvane::notifications::fdo {
namespace {

using test_support::FakeCallingWindow;
using test_support::pump_until;
using test_support::site_a;

using testing::NotifyCall;
using testing::RecordingNotificationServer;
using testing::ServerAnswer;
using testing::ServerIdentity;
using testing::show_and_wait;

constexpr guint kWaitLimitMs = 20000;
constexpr std::uint32_t kDismissedByUser = 2;

// Builds a toast whose body and extra data come from href and user_id. For example, toast("one",
// false) gives the body "body of /friends" and the extra data href=/friends, userId=42, which the
// click tests later expect back in the activation reports.
Toast toast(std::string title, bool silent, std::string href = "/friends", std::string user_id = "42") {
    return Toast{std::move(title), "body of " + href, silent, ExtraData{{"href", href}, {"userId", user_id}}};
}

// The page command's answer, with this thread's loop pumped until it comes.
PageAnswer answer_and_wait(ToastFacility& facility, const CallingWindow& window, const Alert& alert) {
    std::optional<PageAnswer> answer;
    // The second callback, which takes a string_view, is given a no-op, so whatever it receives is
    // dropped.
    show_desktop_notification(
        facility, window, alert, [&answer](PageAnswer given) { answer = std::move(given); }, [](std::string_view) {});
    // pump_until gives up when its bounded wait runs out. The ErrorAnswer then lets the caller's
    // variant checks fail, instead of reading an empty optional.
    if (!test_support::pump_until([&answer] { return answer.has_value(); })) {
        return ErrorAnswer{"no answer"};
    }
    return *answer;
}

// Every activation the facility reports, in order.
struct Heard {
    std::vector<ActivationReport> reports;
    // The listener keeps a pointer to this Heard, so the Heard must stay where it is while signals
    // are being pumped.
    void listen_to(ToastFacility& facility) {
        facility.add_activation_listener([this](const ActivationReport& report) { reports.push_back(report); });
    }
};

// No display here, so no icon theme: the icon goes as the embedded picture.
TEST(FdoToastFacility, sends_title_body_app_name_the_embedded_icon_the_desktop_entry_and_the_default_action) {
    RecordingNotificationServer server;
    // An empty failure text means the server thread connected, registered its object and owns the
    // notification name before the facility sends anything.
    ASSERT_EQ(server.start_failure(), "");
    FdoToastFacility facility;

    ASSERT_TRUE(show_and_wait(facility, Toast{"Ada Lovelace", "Shall we meet at 5?", false, {}}));

    // calls() hands back a copy taken under the server's mutex, so these checks read a snapshot
    // rather than the vector that the server thread appends to.
    const std::vector<NotifyCall> calls = server.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].app_name, "Talvane");
    // Under the freedesktop protocol, a replaces_id of 0 asks for a new notification rather than
    // replacing an earlier one.
    EXPECT_EQ(calls[0].replaces_id, 0u);
    EXPECT_EQ(calls[0].app_icon, "");
    EXPECT_EQ(calls[0].summary, "Ada Lovelace");
    EXPECT_EQ(calls[0].body, "Shall we meet at 5?");
    EXPECT_EQ(calls[0].actions, (std::vector<std::string>{"default", ""}));
    // The server records hint values as g_variant_print text, so a string hint shows up with its
    // quotes.
    EXPECT_EQ(calls[0].hints.at("desktop-entry"), "'net.embersole.mevoke'");
    ASSERT_TRUE(calls[0].image_data);
    EXPECT_EQ(calls[0].image_data->width, 48);
    EXPECT_EQ(calls[0].image_data->height, 48);
    // 48 pixels times 4 channels of 8 bits gives rows of 192 bytes with no padding.
    EXPECT_EQ(calls[0].image_data->rowstride, 192);
    EXPECT_TRUE(calls[0].image_data->has_alpha);
    EXPECT_EQ(calls[0].image_data->bits_per_sample, 8);
    EXPECT_EQ(calls[0].image_data->channels, 4);
    // The pixels sent must be those of the program's default window icon at the same 48 by 48
    // size.
    const std::optional<context::RgbaImage> icon = context::load_default_window_icon(48, 48);
    ASSERT_TRUE(icon);
    EXPECT_EQ(calls[0].image_data->data, icon->pixels);
    // Under the protocol, -1 leaves the expiry time to the server.
    EXPECT_EQ(calls[0].expire_timeout, -1);
}

TEST(FdoToastFacility, labels_the_default_action_only_for_a_server_that_shows_no_unlabelled_button) {
    struct Case {
        ServerIdentity server;
        std::vector<std::string> actions;
    };
    const std::vector<Case> cases = {
        {{"Xfce Notify Daemon", "0.7.3"}, {"default", "Open"}},
        {{"Xfce Notify Daemon", "0.8.2"}, {"default", ""}},
        {{"Notification Daemon", "3.20.0"}, {"default", ""}},
        {{"dunst", "1.9.0 (2022-06-27)"}, {"default", ""}},
    };
    // One facility serves every case. Each iteration's server is destroyed at the end of that
    // iteration and releases the name, so the next server can claim it.
    FdoToastFacility facility;
    for (const Case& c : cases) {
        RecordingNotificationServer server(ServerAnswer::shows, c.server);
        ASSERT_EQ(server.start_failure(), "") << c.server.name;
        ASSERT_TRUE(show_and_wait(facility, toast(c.server.name, false))) << c.server.name;
        ASSERT_EQ(server.calls().size(), 1u) << c.server.name;
        // The version goes into the failure message as well, because the cases differ by version
        // under the same name.
        EXPECT_EQ(server.calls()[0].actions, c.actions) << c.server.name << " " << c.server.version;
    }
}

TEST(FdoToastFacility, asks_for_silence_with_suppress_sound_only_when_the_toast_is_silent) {
    struct Case {
        std::string name;
        bool silent;
        // The whole hint map is compared, so any extra hint fails the case. The image data never
        // shows up here because the recording server moves that hint into image_data.
        std::map<std::string, std::string> hints;
    };
    const std::vector<Case> cases = {
        {"a silent toast", true, {{"desktop-entry", "'net.embersole.mevoke'"}, {"suppress-sound", "true"}}},
        {"a sounding toast", false, {{"desktop-entry", "'net.embersole.mevoke'"}}},
    };
    RecordingNotificationServer server;
    ASSERT_EQ(server.start_failure(), "");
    FdoToastFacility facility;
    for (const Case& c : cases) {
        ASSERT_TRUE(show_and_wait(facility, toast(c.name, c.silent))) << c.name;
        // One server records both cases, so back() is the call made in this iteration.
        EXPECT_EQ(server.calls().back().hints, c.hints) << c.name;
    }
}

TEST(FdoToastFacility, reports_a_click_on_the_body_as_a_tap_with_that_toasts_extra_data) {
    RecordingNotificationServer server;
    ASSERT_EQ(server.start_failure(), "");
    FdoToastFacility facility;
    Heard heard;
    heard.listen_to(facility);
    // The recording server hands out ids from 1 in the order it receives Notify calls, which is
    // why these two toasts get ids 1 and 2.
    ASSERT_TRUE(show_and_wait(facility, toast("first", false, "/friends", "42")));           // id 1
    // A path containing "/../" and a user id with leading zeros must come back exactly as given.
    ASSERT_TRUE(show_and_wait(facility, toast("second", true, "/servers/7/../1", "007")));  // id 2

    // The clicks are emitted in the reverse of show order, and the second uses a key other than
    // "default". The reports must follow emission order, not show order.
    server.emit_action_invoked(2, "default");
    server.emit_action_invoked(1, "reply");
    // The test waits for both reports, since the signals are handled only while this thread's
    // context is pumped.
    ASSERT_TRUE(pump_until([&] { return heard.reports.size() == 2; }));

    // The server's "default" key is reported as "tap", while "reply" below passes through
    // unchanged.
    EXPECT_EQ(heard.reports[0].action_id, "tap");
    ASSERT_TRUE(heard.reports[0].extra_data);
    EXPECT_EQ(*heard.reports[0].extra_data, (ExtraData{{"href", "/servers/7/../1"}, {"userId", "007"}}));
    EXPECT_EQ(heard.reports[1].action_id, "reply");
    ASSERT_TRUE(heard.reports[1].extra_data);
    EXPECT_EQ(*heard.reports[1].extra_data, (ExtraData{{"href", "/friends"}, {"userId", "42"}}));
}

TEST(FdoToastFacility, calls_every_listener_for_each_click) {
    RecordingNotificationServer server;
    ASSERT_EQ(server.start_failure(), "");
    FdoToastFacility facility;
    Heard first;
    Heard second;
    first.listen_to(facility);
    second.listen_to(facility);
    ASSERT_TRUE(show_and_wait(facility, toast("one", false)));

    server.emit_action_invoked(1, "default");
    // Both listeners must receive the same single click; the wait covers both before anything is
    // checked.
    ASSERT_TRUE(pump_until([&] { return first.reports.size() == 1 && second.reports.size() == 1; }));
    EXPECT_EQ(second.reports[0].action_id, "tap");
}

// The server's signals arrive in the order it sent them: once the click on a remembered toast has
// been heard, an earlier signal that was to be ignored has been ignored.
TEST(FdoToastFacility, forgets_a_toast_once_the_server_reports_it_closed) {
    RecordingNotificationServer server;
    ASSERT_EQ(server.start_failure(), "");
    FdoToastFacility facility;
    Heard heard;
    heard.listen_to(facility);
    ASSERT_TRUE(show_and_wait(facility, toast("closed soon", false, "/servers/1")));  // id 1
    ASSERT_TRUE(show_and_wait(facility, toast("still open", false, "/servers/2")));   // id 2

    // The close signal for id 1 is sent before that toast's click, so by the time the click
    // arrives the toast should already be forgotten.
    server.emit_notification_closed(1, kDismissedByUser);
    server.emit_action_invoked(1, "default");
    server.emit_action_invoked(2, "default");
    // The wait ends at the first report. Since signals arrive in the order they were sent, the
    // click on id 1 has been handled by then.
    ASSERT_TRUE(pump_until([&] { return !heard.reports.empty(); }));

    // Exactly one report proves that the click on the closed toast produced nothing.
    ASSERT_EQ(heard.reports.size(), 1u);
    EXPECT_EQ(heard.reports[0].extra_data->at("href"), "/servers/2");
}

TEST(FdoToastFacility, ignores_clicks_on_notifications_of_other_programs) {
    RecordingNotificationServer server;
    ASSERT_EQ(server.start_failure(), "");
    FdoToastFacility facility;
    Heard heard;
    heard.listen_to(facility);
    ASSERT_TRUE(show_and_wait(facility, toast("ours", false)));  // id 1

    // No Notify call from this facility ever got id 77, so only the click on id 1 may produce a
    // report.
    server.emit_action_invoked(77, "default");
    server.emit_action_invoked(1, "default");
    ASSERT_TRUE(pump_until([&] { return !heard.reports.empty(); }));
    ASSERT_EQ(heard.reports.size(), 1u);
    EXPECT_EQ(heard.reports[0].extra_data->at("href"), "/friends");
}

TEST(FdoToastFacility, fails_to_show_when_no_server_owns_the_name_or_the_server_refuses) {
    // No server object exists yet, so nothing owns the notification name on the bus.
    FdoToastFacility facility;
    EXPECT_FALSE(show_and_wait(facility, toast("nobody listens", false)));

    // The refusing server still records the Notify call before answering with a D-Bus error. The
    // count of 1 below shows the facility reached it exactly once.
    RecordingNotificationServer refusing(ServerAnswer::refuses);
    ASSERT_EQ(refusing.start_failure(), "");
    EXPECT_FALSE(show_and_wait(facility, toast("refused", false)));
    EXPECT_EQ(refusing.calls().size(), 1u);
}

TEST(FdoToastFacility, a_server_that_answers_after_the_bound_fails_the_show_yet_its_toast_still_reports_clicks) {
    // The holds answer keeps each Notify invocation unanswered in the server until release_held is
    // called.
    RecordingNotificationServer server(ServerAnswer::holds);
    ASSERT_EQ(server.start_failure(), "");
    // The facility is built with a 100 ms bound on waiting for the Notify reply, which the held
    // call is bound to exceed.
    FdoToastFacility facility(std::chrono::milliseconds(100));
    Heard heard;
    heard.listen_to(facility);

    const Status shown = show_and_wait(facility, toast("late", false, "/servers/9"));
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "the notification server did not answer within 100 ms");
    // This waits until the server thread has recorded the call, so that release_held below has a
    // held invocation to answer.
    ASSERT_TRUE(pump_until([&] { return server.calls().size() == 1u; }));

    // The server wakes up, shows the toast (id 1) and the user clicks it.
    server.release_held();
    // The expected report needs the facility to have taken id 1 from the late reply and linked it
    // to this toast's extra data.
    server.emit_action_invoked(1, "default");
    ASSERT_TRUE(pump_until([&] { return !heard.reports.empty(); }));
    EXPECT_EQ(heard.reports[0].action_id, "tap");
    EXPECT_EQ(heard.reports[0].extra_data->at("href"), "/servers/9");
}

// The page command and the click's route back into the page, with the real facility in between.
TEST(FdoToastFacility, a_page_request_without_a_server_answers_that_windows_could_not_show_it) {
    FdoToastFacility facility;
    FakeCallingWindow window("main", site_a("/friends"));
    // No server is running, so the page command can only end in an error answer.
    const PageAnswer answer =
        answer_and_wait(facility, window, Alert{"Ada", "hi", "/friends", "42", false});
    ASSERT_TRUE(std::holds_alternative<ErrorAnswer>(answer));
    EXPECT_EQ(std::get<ErrorAnswer>(answer).message, "Windows could not show this notification.");
}

TEST(FdoToastFacility, a_click_on_a_page_request_brings_main_forward_and_dispatches_the_event) {
    RecordingNotificationServer server;
    ASSERT_EQ(server.start_failure(), "");
    FdoToastFacility facility;
    // The fake shell logs, in order, each call made on its windows, and this test compares against
    // that log.
    auto shell = std::make_shared<bridge::testing::FakeAppShell>(context::AppContext{});
    auto main_window = shell->add_window("main");
    main_window->current_url = site_a("/channels/1");
    // This installs the route by which a click on the facility reaches the shell's windows.
    register_notification_activation(facility, shell);
    FakeCallingWindow window("main", site_a("/channels/1"));

    const PageAnswer answer = answer_and_wait(facility, window, Alert{"Ada", "hi", "/friends", "42", false});
    ASSERT_TRUE(std::holds_alternative<JsonAnswer>(answer));
    ASSERT_EQ(server.calls().size(), 1u);
    EXPECT_EQ(server.calls()[0].hints.at("suppress-sound"), "true");

    server.emit_action_invoked(1, "default");
    const std::string event =
        "main.eval window.dispatchEvent(new CustomEvent('mevoke:notification-open',"
        R"js({detail:{"href":"/friends","userId":"42"}})))js";
    // The eval comes last in the log, so the wait ends once it appears; the earlier window calls
    // are checked by the exact comparison below.
    ASSERT_TRUE(pump_until([&] { return !shell->log->empty() && shell->log->back() == event; }));
    // The window must be un-minimized, shown and focused, and its URL read, before the event is
    // dispatched in it.
    EXPECT_EQ(*shell->log, (bridge::testing::Log{"main.unminimize", "main.show", "main.set_focus", "main.url", event}));
}

}  // namespace
}  // namespace talvane::notifications::fdo
