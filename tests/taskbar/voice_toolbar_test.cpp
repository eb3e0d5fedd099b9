// The taskbar voice toolbar: the button table, attaching, the add/update state machine, clicks
// and the release with the window, against a recording taskbar.

#include "taskbar/voice_toolbar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../bridge/fake_app_shell.h"
#include "../support/page_calls.h"
#include "fake_taskbar.h"
#include "taskbar/taskbar_toolbar.h"
#include "taskbar/voice_buttons.h"
#include "taskbar/voice_state.h"

namespace talvane::taskbar {
namespace {

using bridge::testing::FakeAppShell;
using test_support::site_a;
using testing::describe;
using testing::FakeTaskbarHost;
using testing::Log;

// The form describe gives the three buttons: id, tooltip, icon and visibility, joined by " | ".
// This is state 0.
const std::string kHiddenPlain = "10 Leave voice leave hidden | 11 Mute microphone mic hidden | 12 Deafen headphones hidden";
// State 1: connected only.
const std::string kShownPlain =
    "10 Leave voice leave shown | 11 Mute microphone mic shown | 12 Deafen headphones "
    "shown";
// State 7: connected, muted and deafened, so buttons 11 and 12 carry their undo labels and icons.
const std::string kShownMutedDeafened =
    "10 Leave voice leave shown | 11 Unmute microphone mic_muted shown | 12 Undeafen deafened "
    "shown";

// A state byte and the describe text expected from build_voice_buttons for it.
struct ButtonsCase {
    std::uint8_t state;
    std::string buttons;
};

TEST(BuildVoiceButtons, follows_each_bit_of_the_voice_state) {
    // Bit 1 shows or hides all three buttons together. Bit 2 switches button 11 to "Unmute
    // microphone" with mic_muted, and bit 4 switches button 12 to "Undeafen" with deafened. Button
    // 10 never changes.
    const std::vector<ButtonsCase> cases = {
        {0, kHiddenPlain},
        {1, kShownPlain},
        {2, "10 Leave voice leave hidden | 11 Unmute microphone mic_muted hidden | 12 Deafen headphones hidden"},
        {3,
         "10 Leave voice leave shown | 11 Unmute microphone mic_muted shown | 12 Deafen "
         "headphones shown"},
        {4, "10 Leave voice leave hidden | 11 Mute microphone mic hidden | 12 Undeafen deafened hidden"},
        {5,
         "10 Leave voice leave shown | 11 Mute microphone mic shown | 12 Undeafen deafened "
         "shown"},
        // Muted and deafened but not connected: hidden, yet drawn for the state they would show.
        {6, "10 Leave voice leave hidden | 11 Unmute microphone mic_muted hidden | 12 Undeafen deafened hidden"},
        {7, kShownMutedDeafened},
    };
    for (const ButtonsCase& c : cases) {
        SCOPED_TRACE(int(c.state));
        EXPECT_EQ(describe(build_voice_buttons(c.state)), c.buttons);
    }
}

TEST(BuildVoiceButtons, uses_the_taskbars_flag_values_and_keeps_every_tooltip_short) {
    // The numeric values are pinned because they are passed to the taskbar as its flags: shown is
    // 2 and hidden is 8.
    EXPECT_EQ(static_cast<std::uint32_t>(VoiceButtonVisibility::shown), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(VoiceButtonVisibility::hidden), 8u);
    // Every button in all eight states. The longest tooltip here, "Unmute microphone", is exactly
    // the 17-character limit.
    for (std::uint8_t state = 0; state < 8; ++state) {
        for (const VoiceButton& button : build_voice_buttons(state)) EXPECT_LE(button.tooltip.size(), 17u);
    }
}

// A button id and the action word a click on it maps to, if any.
struct ActionCase {
    std::uint32_t id;
    std::optional<std::string_view> action;
};

TEST(VoiceActionFor, names_the_word_of_each_of_the_three_buttons_and_nothing_else) {
    // Only 10, 11 and 12 map to a word. Their neighbours 9 and 13, zero and the largest 32-bit
    // value all give nullopt.
    const std::vector<ActionCase> cases = {
        {9, std::nullopt}, {10, "leave"}, {11, "mute"}, {12, "deafen"}, {13, std::nullopt}, {0, std::nullopt},
        {0xFFFFFFFFu, std::nullopt},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(voice_action_for(c.id), c.action);
    }
}

// An attached toolbar on a main window that shows an official page.
struct Attached {
    // An application with an empty context and one window labelled "main".
    std::shared_ptr<FakeAppShell> app = std::make_shared<FakeAppShell>(context::AppContext{});
    std::shared_ptr<bridge::testing::FakeWindow> main = app->add_window("main");
    FakeTaskbarHost host;

    // With entry_exists false the attach still succeeds but adds no buttons. Both logs are cleared
    // afterwards, so each test sees only what its own messages cause.
    explicit Attached(bool entry_exists = true) {
        main->current_url = site_a("/channels/1");
        *host.entry_exists = entry_exists;
        EXPECT_TRUE(attach_voice_toolbar(host, app, *main).ok());
        host.log->clear();
        app->log->clear();
    }
    // Delivers through the host, which answers whether the toolbar handled the message or left it
    // to the window's default processing.
    MessageDisposition deliver(const ToolbarMessage& message) { return host.deliver(message); }
};

TEST(AttachVoiceToolbar, opens_the_entry_installs_the_toolbar_and_adds_the_buttons_once) {
    VOICE_STATE = 0;
    auto app = std::make_shared<FakeAppShell>(context::AppContext{});
    auto main = app->add_window("main");
    FakeTaskbarHost host;
    EXPECT_TRUE(attach_voice_toolbar(host, app, *main).ok());
    // The order attach follows: open the taskbar for the window, install the toolbar, then add
    // buttons built from the current state (0 here, so all hidden).
    EXPECT_EQ(*host.log, (Log{"open_taskbar main", "install_voice_toolbar main", "add " + kHiddenPlain}));
    ASSERT_NE(host.hooked, nullptr);
    // hooked is the toolbar the host keeps after installing it, and it records that the add went
    // through.
    EXPECT_TRUE(host.hooked->buttons_added());
}

TEST(AttachVoiceToolbar, puts_the_buttons_in_for_a_state_the_page_sent_earlier) {
    // A state stored before attaching goes into the first add, so a page that reported early is
    // not lost.
    VOICE_STATE = 7;
    FakeTaskbarHost host;
    auto app = std::make_shared<FakeAppShell>(context::AppContext{});
    EXPECT_TRUE(attach_voice_toolbar(host, app, *app->add_window("main")).ok());
    EXPECT_EQ(host.log->back(), "add " + kShownMutedDeafened);
}

TEST(AttachVoiceToolbar, succeeds_before_the_window_has_a_taskbar_entry_and_leaves_the_add_for_later) {
    VOICE_STATE = 0;
    Attached toolbar(false);
    // Attach returned ok, yet no add succeeded, so a later message has to add the buttons.
    EXPECT_FALSE(toolbar.host.hooked->buttons_added());
}

// One way attaching fails, the error it must return and the host calls expected up to that point.
struct AttachFailureCase {
    std::string name;
    std::optional<std::string> open_error;
    bool install_fails;
    std::string error;
    Log log;
};

TEST(AttachVoiceToolbar, fails_with_the_reason_and_leaves_nothing_installed) {
    // An open failure passes the host's text through unchanged and stops before the install. An
    // install failure gets its own text, and the taskbar already opened is released.
    const std::vector<AttachFailureCase> cases = {
        {"no native window", "the window has no native window", false, "the window has no native window",
         {"open_taskbar main"}},
        {"an icon that cannot be made", "could not load the icon mic-off", false, "could not load the icon mic-off",
         {"open_taskbar main"}},
        {"a hook that cannot be installed", std::nullopt, true, "Could not attach the voice toolbar",
         {"open_taskbar main", "install_voice_toolbar main", "taskbar released"}},
    };
    for (const AttachFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = std::make_shared<FakeAppShell>(context::AppContext{});
        auto main = app->add_window("main");
        FakeTaskbarHost host;
        host.open_error = c.open_error;
        host.install_fails = c.install_fails;
        Status attached = attach_voice_toolbar(host, app, *main);
        ASSERT_FALSE(attached.ok());
        EXPECT_EQ(attached.error(), c.error);
        EXPECT_EQ(*host.log, c.log);
        // No toolbar stays hooked after any of the failures.
        EXPECT_EQ(host.hooked, nullptr);
        // The toolbar's reference to the application went with it.
        EXPECT_EQ(app.use_count(), 1);
    }
}

TEST(ReportTaskbarToolbar, writes_one_line_with_the_reason_when_attaching_fails) {
    auto app = std::make_shared<FakeAppShell>(context::AppContext{});
    auto main = app->add_window("main");
    FakeTaskbarHost host;
    host.install_fails = true;
    ::testing::internal::CaptureStderr();
    // A failed attach becomes one line on stderr: a fixed prefix, then the attach error.
    report_taskbar_toolbar(host, app, *main);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Taskbar voice controls unavailable: Could not attach the voice toolbar\n");

    host.install_fails = false;
    // The open error text goes into the line as it is.
    host.open_error = "no native window";
    ::testing::internal::CaptureStderr();
    report_taskbar_toolbar(host, app, *main);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Taskbar voice controls unavailable: no native window\n");
}

TEST(ReportTaskbarToolbar, writes_nothing_when_the_toolbar_is_attached) {
    VOICE_STATE = 0;
    auto app = std::make_shared<FakeAppShell>(context::AppContext{});
    auto main = app->add_window("main");
    FakeTaskbarHost host;
    *host.entry_exists = false;  // a failed first add is not a failure to attach
    ::testing::internal::CaptureStderr();
    report_taskbar_toolbar(host, app, *main);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The toolbar stays hooked, waiting for the entry so it can add the buttons.
    EXPECT_NE(host.hooked, nullptr);
}

TEST(VoiceToolbar, updates_after_a_successful_add_and_shows_the_state_of_the_moment) {
    VOICE_STATE = 0;
    Attached toolbar;
    VOICE_STATE = 1;
    // The update reads the state when the message is handled, not when the state was set, so both
    // deliveries show 7.
    VOICE_STATE = 7;  // two calls in a row: both updates show the latest state
    // Handled updates still return default_processing, so the window sees the message too.
    EXPECT_EQ(toolbar.deliver(UpdateVoiceControls{}), MessageDisposition::default_processing);
    EXPECT_EQ(toolbar.deliver(UpdateVoiceControls{}), MessageDisposition::default_processing);
    // The buttons were added during attach, so each message logs an update, not an add.
    EXPECT_EQ(*toolbar.host.log, (Log{"update " + kShownMutedDeafened, "update " + kShownMutedDeafened}));
}

// Until an entry exists, each update tries an add and logs it even when it fails. Once the entry
// exists the next add succeeds, and later messages switch to updates.
TEST(VoiceToolbar, tries_the_add_again_at_each_update_until_the_taskbar_entry_exists) {
    VOICE_STATE = 0;
    Attached toolbar(false);
    VOICE_STATE = 1;
    toolbar.deliver(UpdateVoiceControls{});
    EXPECT_FALSE(toolbar.host.hooked->buttons_added());
    *toolbar.host.entry_exists = true;
    toolbar.deliver(UpdateVoiceControls{});
    EXPECT_TRUE(toolbar.host.hooked->buttons_added());
    toolbar.deliver(UpdateVoiceControls{});
    // Three deliveries: the failed add, the successful add, then an update.
    EXPECT_EQ(*toolbar.host.log, (Log{"add " + kShownPlain, "add " + kShownPlain, "update " + kShownPlain}));
}

TEST(VoiceToolbar, adds_the_buttons_when_the_taskbar_entry_is_created) {
    VOICE_STATE = 0;
    Attached toolbar(false);
    *toolbar.host.entry_exists = true;
    // A newly created entry brings the add, built from the state of that moment (0 here).
    EXPECT_EQ(toolbar.deliver(DockEntryCreated{}), MessageDisposition::default_processing);
    EXPECT_TRUE(toolbar.host.hooked->buttons_added());
    EXPECT_EQ(*toolbar.host.log, (Log{"add " + kHiddenPlain}));
}

// The buttons were already added, yet a new entry, as after the taskbar restarts, gets a fresh add
// in the current state (5: connected and deafened). The next message goes back to updating.
TEST(VoiceToolbar, adds_the_buttons_again_in_the_current_state_after_the_taskbar_restarts) {
    VOICE_STATE = 0;
    Attached toolbar;
    VOICE_STATE = 5;
    toolbar.deliver(DockEntryCreated{});
    toolbar.deliver(UpdateVoiceControls{});
    EXPECT_EQ(*toolbar.host.log,
              (Log{"add 10 Leave voice leave shown | 11 Mute microphone mic shown | 12 Undeafen "
                   "deafened shown",
                   "update 10 Leave voice leave shown | 11 Mute microphone mic shown | 12 "
                   "Undeafen deafened shown"}));
}

TEST(VoiceToolbar, keeps_updating_after_a_refused_update) {
    VOICE_STATE = 1;
    Attached toolbar;
    *toolbar.host.update_fails = true;
    toolbar.deliver(UpdateVoiceControls{});
    // A refused update leaves the buttons counted as added, so the next message updates again
    // instead of re-adding.
    EXPECT_TRUE(toolbar.host.hooked->buttons_added());
    *toolbar.host.update_fails = false;
    toolbar.deliver(UpdateVoiceControls{});
    EXPECT_EQ(*toolbar.host.log, (Log{"update " + kShownPlain, "update " + kShownPlain}));
}

// A click case: the state, the clicked id, the disposition expected and the calls expected on the
// main window.
struct ClickCase {
    std::string name;
    std::uint8_t state;
    std::uint32_t id;
    MessageDisposition disposition;
    Log app_log;  // what the main window was asked
};

TEST(VoiceToolbar, hands_a_click_on_one_of_the_three_buttons_to_the_page_only_while_connected) {
    // The start of the script sent to the page; each case appends the action word and the closing
    // characters.
    const std::string evaluate = "main.eval window.dispatchEvent(new CustomEvent('mevoke:voice-action',{detail:'";
    // A click is handled only while connected and only for ids 10 to 12. The main window's URL is
    // read first, then the script is evaluated. Button 11 always sends "mute" and button 12 always
    // sends "deafen", whatever the state. States 0 and 6, where the buttons are hidden, and other
    // ids get default processing and no window calls.
    const std::vector<ClickCase> cases = {
        {"leave", 1, 10, MessageDisposition::handled, {"main.url", evaluate + "leave'}))"}},
        {"mute", 1, 11, MessageDisposition::handled, {"main.url", evaluate + "mute'}))"}},
        {"mute while muted sends the same word", 3, 11, MessageDisposition::handled,
         {"main.url", evaluate + "mute'}))"}},
        {"deafen", 1, 12, MessageDisposition::handled, {"main.url", evaluate + "deafen'}))"}},
        {"undeafen sends deafen", 7, 12, MessageDisposition::handled, {"main.url", evaluate + "deafen'}))"}},
        {"id 13", 7, 13, MessageDisposition::default_processing, {}},
        {"id 9", 7, 9, MessageDisposition::default_processing, {}},
        {"not connected", 0, 10, MessageDisposition::default_processing, {}},
        {"muted and deafened, not connected", 6, 11, MessageDisposition::default_processing, {}},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        VOICE_STATE = c.state;
        Attached toolbar;
        EXPECT_EQ(toolbar.deliver(VoiceButtonClicked{c.id}), c.disposition);
        EXPECT_EQ(*toolbar.app->log, c.app_log);
        // Clicks never call the taskbar host.
        EXPECT_TRUE(toolbar.host.log->empty());
    }
}

// A click the page must not hear of: the main window's URL, whether reading it fails, and what the
// window was asked.
struct QuietClickCase {
    std::string name;
    std::optional<std::string> main_url;  // nothing: no window labelled main
    bool url_fails;
    Log app_log;
};

TEST(VoiceToolbar, takes_a_click_without_telling_a_page_that_is_not_official) {
    // For the launcher page, a foreign page and an unreadable URL, the toolbar reads the URL and
    // stops there. With no main window it asks nothing at all. Every case still counts as handled.
    const std::vector<QuietClickCase> cases = {
        {"launcher page", "talvane://localhost/index.html", false, {"main.url"}},
        {"foreign page", "https://evil.example/", false, {"main.url"}},
        {"unreadable URL", site_a("/"), true, {"main.url"}},
        {"no main window", std::nullopt, false, {}},
    };
    for (const QuietClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        VOICE_STATE = 1;
        Attached toolbar;
        if (c.main_url) {
            toolbar.main->current_url = *c.main_url;
            if (c.url_fails) toolbar.main->failing.insert("url");
        } else {
            // With no windows, looking up "main" finds nothing.
            toolbar.app->windows.clear();
        }
        EXPECT_EQ(toolbar.deliver(VoiceButtonClicked{10}), MessageDisposition::handled);
        EXPECT_EQ(*toolbar.app->log, c.app_log);
    }
}

TEST(VoiceToolbar, ignores_a_failed_script_evaluation) {
    VOICE_STATE = 1;
    Attached toolbar;
    toolbar.main->failing.insert("eval");
    EXPECT_EQ(toolbar.deliver(VoiceButtonClicked{12}), MessageDisposition::handled);
    // Two entries, the URL read and the failed evaluation; the click still counts as handled.
    EXPECT_EQ(toolbar.app->log->size(), 2u);
}

TEST(VoiceToolbar, leaves_every_other_message_to_the_window) {
    VOICE_STATE = 7;
    Attached toolbar;
    // A message the toolbar does not know goes on to the window untouched.
    EXPECT_EQ(toolbar.deliver(OtherMessage{}), MessageDisposition::default_processing);
    EXPECT_TRUE(toolbar.host.log->empty());
    EXPECT_TRUE(toolbar.app->log->empty());
}

TEST(VoiceToolbar, is_released_with_the_window_and_then_sees_no_more_messages) {
    VOICE_STATE = 1;
    Attached toolbar;
    // Two owners: the test and the toolbar.
    EXPECT_EQ(toolbar.app.use_count(), 2);  // the test's and the toolbar's
    // Destruction releases the taskbar, unhooks the toolbar and drops its reference to the
    // application.
    EXPECT_EQ(toolbar.deliver(WindowDestroyed{}), MessageDisposition::default_processing);
    EXPECT_EQ(toolbar.host.hooked, nullptr);
    EXPECT_EQ(*toolbar.host.log, (Log{"taskbar released"}));
    EXPECT_EQ(toolbar.app.use_count(), 1);

    // After the release, updates and clicks get default processing and cause no calls on the host
    // or the window.
    EXPECT_EQ(toolbar.deliver(UpdateVoiceControls{}), MessageDisposition::default_processing);
    EXPECT_EQ(toolbar.deliver(VoiceButtonClicked{10}), MessageDisposition::default_processing);
    EXPECT_EQ(*toolbar.host.log, (Log{"taskbar released"}));
    EXPECT_TRUE(toolbar.app->log->empty());
}

// Only a successful read of an official site's URL counts. An error, the launcher page and an
// empty string are all refused.
TEST(IsOfficialUrlResult, accepts_only_a_read_url_of_an_official_site) {
    EXPECT_TRUE(is_official_url_result(site_a("/channels")));
    EXPECT_FALSE(is_official_url_result(make_error("the web view is gone")));
    EXPECT_FALSE(is_official_url_result(std::string("talvane://localhost/index.html")));
    EXPECT_FALSE(is_official_url_result(std::string("")));
}

TEST(VoiceActionScript, is_the_event_dispatch_with_the_word_as_its_detail) {
    // The same text the click cases expect, with the word as the event's detail.
    EXPECT_EQ(voice_action_script("leave"), "window.dispatchEvent(new CustomEvent('mevoke:voice-action',{detail:'leave'}))");
}

}  // namespace
}  // namespace talvane::taskbar
