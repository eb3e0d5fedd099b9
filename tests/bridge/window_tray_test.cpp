// The tray handlers, show_main_window and hide_on_close against a recording shell.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bridge/window_tray.h"
#include "fake_app_shell.h"

namespace talvane::bridge {
namespace {

using testing::FakeAppShell;
using testing::FakeWindowEvent;
using testing::Log;

std::shared_ptr<FakeAppShell> make_shell() { return std::make_shared<FakeAppShell>(context::AppContext{}); }

const Log kShowMain = {"main.unminimize", "main.show", "main.set_focus"};

TEST(ShowMainWindow, unminimizes_shows_and_focuses_main_in_that_order) {
    auto shell = make_shell();
    shell->add_window("main");
    show_main_window(*shell);
    EXPECT_EQ(*shell->log, kShowMain);
}

TEST(ShowMainWindow, makes_every_request_even_when_earlier_ones_fail) {
    auto shell = make_shell();
    shell->add_window("main")->failing = {"unminimize", "show", "set_focus"};
    show_main_window(*shell);
    EXPECT_EQ(*shell->log, kShowMain);
}

TEST(ShowMainWindow, does_nothing_before_main_exists_and_never_touches_other_windows) {
    auto shell = make_shell();
    shell->add_window("other");
    show_main_window(*shell);
    EXPECT_TRUE(shell->log->empty());
}

TEST(HandleTrayMenuEvent, maps_each_item_identifier_to_its_action) {
    struct Case {
        std::string item;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"show", kShowMain},
        {"quit", {"stop_update_operations", "main.hide", "stop_all_capture_sessions", "exit 0"}},
        {"Show", {}},
        {"QUIT", {}},
        {"", {}},
        {"separator", {}},
        {"show ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("item '" + c.item + "'");
        auto shell = make_shell();
        shell->add_window("main");
        handle_tray_menu_event(*shell, c.item);
        EXPECT_EQ(*shell->log, c.expected);
    }
}

TEST(HandleTrayIconEvent, brings_main_back_only_on_a_left_button_release) {
    using Kind = TrayIconEvent::Kind;
    using bridge::ButtonState;
    using bridge::MouseButton;
    struct Case {
        Kind kind;
        MouseButton button;
        ButtonState state;
        bool shows;
    };
    const std::vector<Case> cases = {
        {Kind::click, MouseButton::left, ButtonState::released, true},
        {Kind::click, MouseButton::left, ButtonState::pressed, false},
        {Kind::click, MouseButton::right, ButtonState::released, false},
        {Kind::click, MouseButton::right, ButtonState::pressed, false},
        {Kind::click, MouseButton::middle, ButtonState::released, false},
        {Kind::double_click, MouseButton::left, ButtonState::released, false},
        {Kind::double_click, MouseButton::left, ButtonState::pressed, false},
        {Kind::enter, MouseButton::left, ButtonState::released, false},
        {Kind::move, MouseButton::left, ButtonState::released, false},
        {Kind::leave, MouseButton::left, ButtonState::released, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(index++));
        auto shell = make_shell();
        shell->add_window("main");
        TrayIconEvent event;
        event.kind = c.kind;
        event.button = c.button;
        event.state = c.state;
        event.icon_id = "Talvane";
        handle_tray_icon_event(*shell, event);
        EXPECT_EQ(*shell->log, c.shows ? kShowMain : Log{});
    }
}

TEST(HideOnClose, stops_captures_refuses_the_close_tells_main_and_hides_the_closed_window) {
    const std::string hidden_event = "main.eval window.dispatchEvent(new Event('mevoke:window-hidden'))";
    struct Case {
        std::string name;
        std::vector<std::string> windows;  // the first one is the window that gets the event
        bool close_request;
        std::set<std::string> failing_on_closed;
        Log expected;
        std::string expected_stderr;
    };
    const std::vector<Case> cases = {
        {"a close of main",
         {"main"}, true, {},
         {"stop_all_capture_sessions", "prevent_close", hidden_event, "main.hide"}, ""},
        {"an event that is not a close request", {"main"}, false, {}, {}, ""},
        {"a page event that cannot be evaluated",
         {"main"}, true, {"eval"},
         {"stop_all_capture_sessions", "prevent_close", hidden_event, "main.hide"}, ""},
        {"a window that cannot be hidden",
         {"main"}, true, {"hide"},
         {"stop_all_capture_sessions", "prevent_close", hidden_event, "main.hide"},
         "Could not hide Talvane: hide failed\n"},
        {"a close of another window while main exists",
         {"other", "main"}, true, {},
         {"stop_all_capture_sessions", "prevent_close", hidden_event, "other.hide"}, ""},
        {"a close of another window without main",
         {"other"}, true, {},
         {"stop_all_capture_sessions", "prevent_close", "other.hide"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shell = make_shell();
        std::shared_ptr<testing::FakeWindow> closed;
        for (const std::string& label : c.windows) {
            auto window = shell->add_window(label);
            if (!closed) closed = window;
        }
        closed->failing = c.failing_on_closed;
        FakeWindowEvent event(c.close_request, shell->log);
        ::testing::internal::CaptureStderr();
        hide_on_close(*shell, *closed, event);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected_stderr);
        EXPECT_EQ(*shell->log, c.expected);
    }
}

}  // namespace
}  // namespace talvane::bridge
