// setup_application and on_second_instance against a recording shell.

#include <gtest/gtest.h>

#include <string>

#include "../bridge/fake_app_shell.h"
#include "bridge/window_tray.h"
#include "context/sites.h"
#include "main/setup.h"
#include "policy/page_scripts.h"

namespace talvane::app {
namespace {

using bridge::testing::FakeAppShell;
using bridge::testing::Log;

// Builds the context from an empty asset table; EXPECT rather than ASSERT because gtest's fatal
// assertions only work in functions returning void, and value() is taken from an rvalue so the
// context is moved out.
context::AppContext built_in_context() {
    Result<context::AppContext> built = context::build_app_context(context::AssetTable{});
    EXPECT_TRUE(built.ok());
    return std::move(built).value();
}

// The fake keeps the tray and window handlers that setup hands it, and those share the
// application: the real shell drops them when it ends, and so does a test's shell.
class ShellInTest {
public:
    ShellInTest() : m_shell(std::make_shared<FakeAppShell>(built_in_context())) {}
    // Resetting tray and window_spec drops the handlers setup stored, and with them their share of
    // the application, before the fake itself is released.
    ~ShellInTest() {
        m_shell->tray.reset();
        m_shell->window_spec.reset();
    }
    ShellInTest(const ShellInTest&) = delete;
    ShellInTest& operator=(const ShellInTest&) = delete;

    // The arrow, the star and the conversion let a test use the wrapper as the fake itself or hand
    // it to setup_application where a shared_ptr<AppShell> is wanted.
    FakeAppShell* operator->() const { return m_shell.get(); }
    FakeAppShell& operator*() const { return *m_shell; }
    operator std::shared_ptr<bridge::AppShell>() const { return m_shell; }

private:
    std::shared_ptr<FakeAppShell> m_shell;
};

// Copying is deleted and no move is declared, so this return relies on C++17's guaranteed elision
// of the prvalue.
ShellInTest make_shell() { return ShellInTest(); }

// The log of a full, successful setup, in call order: notification activation, the tray's two
// items, separator and menu, the tray icon, then main's window, its url, input privacy and taskbar
// toolbar.
const Log kFullSetup = {
    "register_notification_activation",
    "create_menu_item show",
    "create_menu_item quit",
    "create_separator",
    "create_menu show - quit",
    "build_tray_icon",
    "build_window main",
    "main.url",
    "apply_webview_input_privacy main talvane://localhost/index.html",
    "report_taskbar_toolbar main",
};

TEST(SetupApplication, runs_every_step_in_order_and_succeeds) {
    auto shell = make_shell();
    Status status = setup_application(shell);
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(*shell->log, kFullSetup);
}

// Each failing step ends setup with that step's own error; nothing after it happens.
TEST(SetupApplication, stops_at_the_first_failing_step_with_its_error) {
    struct Case {
        std::string step;
        std::size_t steps_done;  // entries of kFullSetup logged, the failing one included
    };
    // Keys are the names put in `failing`, not whole log lines: create_menu and url fail the
    // entries logged as "create_menu show - quit" and "main.url"; steps_done is each step's place
    // in kFullSetup plus one.
    const std::vector<Case> cases = {
        {"register_notification_activation", 1},
        {"create_menu_item show", 2},
        {"create_menu_item quit", 3},
        {"create_separator", 4},
        {"create_menu", 5},
        {"build_tray_icon", 6},
        {"build_window", 7},
        {"url", 8},
        {"apply_webview_input_privacy", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        auto shell = make_shell();
        shell->failing.insert(c.step);
        Status status = setup_application(shell);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), c.step + " failed");
        // The cast turns the unsigned count into the iterator's signed offset; the log must equal
        // the first steps_done entries of kFullSetup.
        EXPECT_EQ(*shell->log, Log(kFullSetup.begin(), kFullSetup.begin() + static_cast<long>(c.steps_done)));
    }
}

TEST(SetupApplication, without_a_default_window_icon_fails_before_any_tray_or_window) {
    auto shell = make_shell();
    // With the icon gone, setup stops after the fifth entry, the menu, before build_tray_icon, so
    // neither tray nor window exists.
    shell->mutable_context().default_window_icon.reset();
    Status status = setup_application(shell);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Missing Talvane tray icon");
    EXPECT_EQ(*shell->log, Log(kFullSetup.begin(), kFullSetup.begin() + 5));
    EXPECT_FALSE(shell->tray.has_value());
    EXPECT_TRUE(shell->windows.empty());
}

TEST(SetupApplication, without_a_window_entry_fails_after_the_tray) {
    auto shell = make_shell();
    // With no window entries the tray is already built, so build_tray_icon is the last logged step
    // and no window is made.
    shell->mutable_context().settings.windows.clear();
    Status status = setup_application(shell);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), std::string(kNoWindowEntry));
    EXPECT_EQ(shell->log->back(), "build_tray_icon");
    EXPECT_TRUE(shell->windows.empty());
}

// The tray takes id and tooltip "Talvane", opens no menu on left click, copies the default window
// icon's size and pixels, and has show, a separator and quit, all enabled and without
// accelerators.
TEST(SetupApplication, builds_the_tray_icon_from_the_configuration) {
    auto shell = make_shell();
    ASSERT_TRUE(setup_application(shell).ok());
    ASSERT_TRUE(shell->tray.has_value());
    const bridge::TrayIconOptions& tray = *shell->tray;
    EXPECT_EQ(tray.id, "Talvane");
    EXPECT_EQ(tray.tooltip, "Talvane");
    EXPECT_FALSE(tray.menu_on_left_click);
    const context::RgbaImage& icon = *shell->context().default_window_icon;
    EXPECT_EQ(tray.icon.width, icon.width);
    EXPECT_EQ(tray.icon.height, icon.height);
    EXPECT_EQ(tray.icon.pixels, icon.pixels);

    ASSERT_EQ(tray.menu.items.size(), 3u);
    const auto& items = tray.menu.items;
    EXPECT_EQ(items[0].id, "show");
    EXPECT_EQ(items[0].text, "Show Talvane");
    EXPECT_TRUE(items[0].enabled);
    EXPECT_FALSE(items[0].accelerator.has_value());
    EXPECT_TRUE(items[1].separator);
    EXPECT_EQ(items[2].id, "quit");
    EXPECT_EQ(items[2].text, "Quit Talvane");
    EXPECT_TRUE(items[2].enabled);
    EXPECT_FALSE(items[2].accelerator.has_value());
}

TEST(SetupApplication, routes_the_tray_events_to_the_tray_handlers) {
    auto shell = make_shell();
    ASSERT_TRUE(setup_application(shell).ok());
    // Clearing the log leaves only what the two events cause.
    shell->log->clear();

    shell->tray->on_icon_event(bridge::TrayIconEvent{});  // a left-button release
    shell->tray->on_menu_event("quit");
    // A left-button release brings main forward (unminimize, show, focus); quit stops updates,
    // hides main, stops capture sessions and exits with 0, in that order.
    EXPECT_EQ(*shell->log, (Log{"main.unminimize", "main.show", "main.set_focus", "stop_update_operations",
                                "main.hide", "stop_all_capture_sessions", "exit 0"}));
}

TEST(SetupApplication, builds_main_from_the_first_window_entry_with_scripts_hooks_and_arguments) {
    auto shell = make_shell();
    ASSERT_TRUE(setup_application(shell).ok());
    ASSERT_TRUE(shell->window_spec.has_value());
    const bridge::WindowSpec& window_spec = *shell->window_spec;
    EXPECT_EQ(window_spec.settings.label, "main");
    // main is 1280 by 850 and takes its url from the first window entry.
    EXPECT_EQ(window_spec.settings.url, shell->context().settings.windows.front().url);
    EXPECT_EQ(window_spec.settings.width, 1280);
    EXPECT_EQ(window_spec.settings.height, 850);

    // Two scripts, the desktop flags filled with version 0.1.11 and platform linux, then the
    // window controls, each limited to the top frame.
    ASSERT_EQ(window_spec.init_scripts.size(), 2u);
    EXPECT_EQ(window_spec.init_scripts[0].source, policy::format_desktop_flags_script("0.1.11", "linux"));
    EXPECT_EQ(window_spec.init_scripts[1].source, std::string(policy::WINDOW_CONTROLS_SCRIPT));
    for (const bridge::InitScript& script : window_spec.init_scripts) {
        EXPECT_EQ(script.frames, bridge::ScriptFrames::top_frame_only);
    }

    EXPECT_TRUE(window_spec.on_navigation);
    EXPECT_TRUE(window_spec.on_new_window);
    EXPECT_TRUE(window_spec.on_permission);
    EXPECT_TRUE(window_spec.on_autoplay);
    // Both hidden-page flags are on, matching the two browser switches.
    EXPECT_TRUE(window_spec.hidden_page.full_rate_timers);
    EXPECT_TRUE(window_spec.hidden_page.running_animations);
}

TEST(SetupApplication, gives_main_one_download_for_each_press_of_the_users) {
    auto shell = make_shell();
    ASSERT_TRUE(setup_application(shell).ok());
    ASSERT_TRUE(shell->window_spec.has_value());
    const bridge::WindowSpec& window_spec = *shell->window_spec;
    ASSERT_TRUE(window_spec.on_user_input);
    ASSERT_TRUE(window_spec.downloads.may_start);
    const std::string file = "https://" + std::string(context::kSiteAHost) + "/files/a.odt";
    // may_start refuses before any input, allows one download after on_user_input, and refuses the
    // next: each press allows one.
    EXPECT_FALSE(window_spec.downloads.may_start(file, true));
    window_spec.on_user_input();
    EXPECT_TRUE(window_spec.downloads.may_start(file, true));
    EXPECT_FALSE(window_spec.downloads.may_start(file, true));
}

TEST(MainWebViewSwitches, are_the_two_background_switches_and_keep_a_hidden_page_going) {
    EXPECT_EQ(BROWSER_ARGUMENTS, "--disable-background-timer-throttling --disable-renderer-backgrounding");
    // 70 bytes: the 37 of the timer switch, one space and the 32 of the renderer switch.
    EXPECT_EQ(BROWSER_ARGUMENTS.size(), 70u);
    // hidden_page_activity_of is evaluated at compile time; the timer switch turns on full-rate
    // timers but not running animations, the renderer switch turns on running animations, and an
    // empty string turns on neither.
    static_assert(hidden_page_activity_of("--disable-background-timer-throttling").full_rate_timers);
    static_assert(!hidden_page_activity_of("--disable-background-timer-throttling").running_animations);
    static_assert(hidden_page_activity_of("--disable-renderer-backgrounding").running_animations);
    static_assert(!hidden_page_activity_of("").full_rate_timers && !hidden_page_activity_of("").running_animations);
    EXPECT_TRUE(kMainHiddenPageActivity.full_rate_timers);
    EXPECT_TRUE(kMainHiddenPageActivity.running_animations);
}

TEST(DesktopFlagsScript, is_formatted_with_the_version_and_the_platform) {
    const std::string script = policy::format_desktop_flags_script("0.1.11", "linux");
    EXPECT_NE(script.find("0.1.11"), std::string::npos);
    EXPECT_NE(script.find("linux"), std::string::npos);
    // The {version} and {platform} placeholders must both be replaced.
    EXPECT_EQ(script.find("{version}"), std::string::npos);
    EXPECT_EQ(script.find("{platform}"), std::string::npos);
}

TEST(OnSecondInstance, brings_main_forward_and_ignores_the_arguments) {
    auto shell = make_shell();
    shell->add_window("main");
    // The argument list and working folder change nothing; only main is brought forward.
    on_second_instance(*shell, {"talvane", "https://elsewhere.example/", "file.txt"}, "/tmp");
    EXPECT_EQ(*shell->log, (Log{"main.unminimize", "main.show", "main.set_focus"}));
}

TEST(OnSecondInstance, before_main_exists_changes_nothing) {
    auto shell = make_shell();
    // With no main window, nothing is logged.
    on_second_instance(*shell, {"talvane"}, "/");
    EXPECT_TRUE(shell->log->empty());
}

}  // namespace
}  // namespace talvane::app
