// The tray handlers, show_main_window and hide_on_close against a recording shell.

#include <gtest/gtest.h>

#include "bridge/window_tray.h"
#include "fake_app_shell.h"

namespace talvane::app {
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
    using Kind = shell::TrayIconEvent::Kind;
    using shell::ButtonState;
    using shell::MouseButton;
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
        shell::TrayIconEvent event;
        event.kind = c.kind;
        event.button = c.button;
        event.state = c.state;
        event.icon_id = "Talvane";
        handle_tray_icon_event(*shell, event);
        EXPECT_EQ(*shell->log, c.shows ? kShowMain : Log{});
    }
}

TEST(HideOnClose, stops_captures_refuses_the_close_tells_the_page_and_hides_in_that_order) {
    auto shell = make_shell();
    auto main_window = shell->add_window("main");
    FakeWindowEvent close(true, shell->log);
    hide_on_close(*shell, *main_window, close);
    EXPECT_EQ(*shell->log, (Log{"stop_all_capture_sessions", "prevent_close",
                                "main.eval window.dispatchEvent(new Event('mevoke:window-hidden'))", "main.hide"}));
}

TEST(HideOnClose, ignores_every_event_that_is_not_a_close_request) {
    auto shell = make_shell();
    auto main_window = shell->add_window("main");
    FakeWindowEvent focus(false, shell->log);
    hide_on_close(*shell, *main_window, focus);
    EXPECT_TRUE(shell->log->empty());
}

TEST(HideOnClose, still_hides_when_the_page_event_cannot_be_evaluated) {
    auto shell = make_shell();
    auto main_window = shell->add_window("main");
    main_window->failing.insert("eval");
    FakeWindowEvent close(true, shell->log);
    ::testing::internal::CaptureStderr();
    hide_on_close(*shell, *main_window, close);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(shell->log->back(), "main.hide");
}

TEST(HideOnClose, writes_one_line_when_the_window_cannot_be_hidden) {
    auto shell = make_shell();
    auto main_window = shell->add_window("main");
    main_window->failing.insert("hide");
    FakeWindowEvent close(true, shell->log);
    ::testing::internal::CaptureStderr();
    hide_on_close(*shell, *main_window, close);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Could not hide Talvane: hide failed\n");
    EXPECT_EQ(shell->log->front(), "stop_all_capture_sessions");
}

TEST(HideOnClose, hides_the_window_that_was_closed_and_tells_the_page_of_main) {
    auto shell = make_shell();
    shell->add_window("main");
    auto other = shell->add_window("other");
    FakeWindowEvent close(true, shell->log);
    hide_on_close(*shell, *other, close);
    EXPECT_EQ(*shell->log, (Log{"stop_all_capture_sessions", "prevent_close",
                                "main.eval window.dispatchEvent(new Event('mevoke:window-hidden'))", "other.hide"}));
}

TEST(HideOnClose, without_main_hides_the_closed_window_without_any_page_event) {
    auto shell = make_shell();
    auto other = shell->add_window("other");
    FakeWindowEvent close(true, shell->log);
    hide_on_close(*shell, *other, close);
    EXPECT_EQ(*shell->log, (Log{"stop_all_capture_sessions", "prevent_close", "other.hide"}));
}

}  // namespace
}  // namespace talvane::app
