// set_voice_controls: the caller check, the stored byte and the hand-over of the toolbar refresh.

#include "taskbar/voice_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/page_calls.h"
#include "bridge/dispatch_page_command.h"
#include "fake_taskbar.h"

namespace talvane::taskbar {
namespace {

using test_support::describe;
using test_support::FakeCallingWindow;
using test_support::site_a;
using test_support::site_b;
using testing::FakeEventLoop;
using testing::FakeTaskbarHost;
using testing::Log;

// The fake loop writes into the host's log, so the run on the event loop and the toolbar refresh
// land in one ordered list.
struct Fixture {
    FakeTaskbarHost host;
    FakeEventLoop loop{host.log};

    // The window is moved in, so the fixture keeps no reference of its own. The use_count checks
    // rely on that.
    PageAnswer call(std::shared_ptr<FakeCallingWindow> window, VoiceControls controls) {
        return set_voice_controls(loop, host, std::move(window), controls);
    }
};

// A caller that passes the check: the label "main" on a page of site A.
std::shared_ptr<FakeCallingWindow> official_main() { return std::make_shared<FakeCallingWindow>("main", site_a("/channels/1")); }

// A controls triple and the byte set_voice_controls must store for it.
struct StoreCase {
    VoiceControls controls;
    std::uint8_t stored;
};

TEST(SetVoiceControls, stores_connected_plus_twice_muted_plus_four_times_deafened_and_answers_null) {
    // All eight combinations. The stored byte is connected + 2 × muted + 4 × deafened, so {true,
    // false, true} gives 1 + 0 + 4 = 5.
    const std::vector<StoreCase> cases = {
        {{false, false, false}, 0}, {{true, false, false}, 1}, {{false, true, false}, 2}, {{true, true, false}, 3},
        {{false, false, true}, 4},  {{true, false, true}, 5},  {{false, true, true}, 6},  {{true, true, true}, 7},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(int(c.stored));
        // 7 minus the expected byte never equals the expected byte (they would meet only at 3.5),
        // so a call that wrote nothing is caught.
        VOICE_STATE = static_cast<std::uint8_t>(7 - c.stored);  // anything else
        Fixture f;
        EXPECT_EQ(describe(f.call(official_main(), c.controls)), "json null");
        EXPECT_EQ(VOICE_STATE, c.stored);
        // The refresh first goes onto the event loop, and only then reaches the host, named for
        // the calling window's label.
        EXPECT_EQ(*f.host.log, (Log{"run_on_event_loop", "post_voice_toolbar_update main"}));
    }
}

TEST(SetVoiceControls, takes_the_page_of_either_official_site) {
    // The root of site A, a path on site B, and site A with the explicit port 443, which is
    // accepted like the default.
    for (const std::string& url : {site_a("/"), site_b("/servers/9"), site_a(":443/friends")}) {
        SCOPED_TRACE(url);
        VOICE_STATE = 0;
        Fixture f;
        EXPECT_EQ(describe(f.call(std::make_shared<FakeCallingWindow>("main", url), {true, false, true})), "json null");
        EXPECT_EQ(VOICE_STATE, 5);
    }
}

// A refused caller: the window label, and the URL it reports, or nullopt for a URL that cannot be
// read.
struct RefusalCase {
    std::string name;
    std::string label;
    std::optional<std::string> url;
};

TEST(SetVoiceControls, refuses_every_caller_but_main_on_an_official_page_and_changes_nothing) {
    // Each case breaks one part of the check. The label must be exactly "main", and the URL must
    // be https on an official host, on the default port, with no user name.
    const std::vector<RefusalCase> cases = {
        {"launcher page", "main", "talvane://localhost/index.html"},
        {"another window", "other", site_a("/channels")},
        {"a label that only starts with main", "main2", site_a("/channels")},
        {"unreadable URL", "main", std::nullopt},
        {"plain http on site A", "main", "http://" + std::string(context::kSiteAHost) + "/"},
        {"another port", "main", site_a(":8443/")},
        {"a user name", "main", "https://user@" + std::string(context::kSiteAHost) + "/"},
        {"a foreign host", "main", "https://evil.example/"},
        {"not a URL", "main", "not a url"},
        {"blank page", "main", "about:blank"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // {true, false, false} would store 1, so a 6 left in place shows the refusal came before
        // any write.
        VOICE_STATE = 6;
        Fixture f;
        EXPECT_EQ(describe(f.call(std::make_shared<FakeCallingWindow>(c.label, c.url), {true, false, false})),
                  "error Voice controls are only available in Talvane.");
        EXPECT_EQ(VOICE_STATE, 6);
        // An empty log shows a refused call neither queues work on the event loop nor reaches the
        // host.
        EXPECT_TRUE(f.host.log->empty());
    }
}

TEST(SetVoiceControls, answers_the_shells_text_when_the_event_loop_is_gone_and_keeps_the_new_state) {
    VOICE_STATE = 0;
    Fixture f;
    // Makes run_on_event_loop fail, as when the event loop has shut down.
    f.loop.gone = true;
    EXPECT_EQ(describe(f.call(official_main(), {true, true, true})),
              "error runtime error: failed to send message to the webview");
    // The byte is written before the hand-over, so it holds 7 even though the refresh never runs
    // and the caller gets an error.
    EXPECT_EQ(VOICE_STATE, 7);
    // Only the attempt to queue is logged; the host is never asked to refresh.
    EXPECT_EQ(*f.host.log, (Log{"run_on_event_loop"}));
}

TEST(SetVoiceControls, lets_go_of_the_calling_window_once_the_refresh_has_run) {
    VOICE_STATE = 0;
    Fixture f;
    auto window = official_main();
    EXPECT_EQ(describe(f.call(window, {true, false, false})), "json null");
    // After the refresh runs at once, only the test's pointer remains. The task's copy of the
    // window was dropped when it finished.
    EXPECT_EQ(window.use_count(), 1);
}

TEST(SetVoiceControls, keeps_a_queued_refresh_holding_the_window_until_it_runs) {
    // An event loop that queues instead of running at once, as for a caller on another thread.
    struct QueueingLoop final : EventLoop {
        Status run_on_event_loop(std::function<void()> task) override {
            queued.push_back(std::move(task));
            return Status::success();
        }
        std::vector<std::function<void()>> queued;
    } loop;
    FakeTaskbarHost host;
    auto window = official_main();
    EXPECT_EQ(describe(set_voice_controls(loop, host, window, {false, true, false})), "json null");
    // {false, true, false} stores 2 at once, before any refresh has run.
    EXPECT_EQ(VOICE_STATE, 2);
    EXPECT_TRUE(host.log->empty());
    // Two owners, the test and the queued task, so the window stays alive until the task runs.
    EXPECT_EQ(window.use_count(), 2);
    // Running the task by hand produces the host call. No run_on_event_loop entry appears because
    // this loop writes no log.
    loop.queued.front()();
    EXPECT_EQ(*host.log, (Log{"post_voice_toolbar_update main"}));
}

// The body fits its slot of the command table, behind the real argument reader.
class NoRuntime final : public TaskRuntime {
public:
    // set_voice_controls must answer within the call, so any spawn fails the test.
    void spawn(std::function<void()>) override { ADD_FAILURE() << "set_voice_controls runs at once"; }
};

// A JSON argument body, the answer the dispatcher must give for it, and the byte left afterwards.
struct DispatchCase {
    std::string body;
    std::string answer;
    std::uint8_t stored;
};

TEST(SetVoiceControls, runs_from_the_dispatcher_with_the_object_and_the_array_form) {
    // The object form and a three-element array both decode; {true, true, false} stores 1 + 2 = 3.
    // Arrays of two or four are refused with the argument reader's text, leaving the starting 1
    // untouched.
    const std::vector<DispatchCase> cases = {
        {R"({"controls":{"connected":true,"muted":false,"deafened":true}})", "json null", 5},
        {R"({"controls":[true,true,false]})", "json null", 3},
        {R"({"controls":[true,true]})",
         "error invalid args `controls` for command `set_voice_controls`: invalid length 2, expected struct "
         "VoiceControls with 3 elements",
         1},
        {R"({"controls":[true,true,false,false]})",
         "error invalid args `controls` for command `set_voice_controls`: invalid length 4, expected fewer elements "
         "in array",
         1},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.body);
        VOICE_STATE = 1;
        Fixture f;
        CommandBodies bodies;
        // The body registered under the command name calls the real set_voice_controls with the
        // fixture's fakes.
        bodies.set<"set_voice_controls">([&f](WindowRef window, VoiceControls controls) {
            return set_voice_controls(f.loop, f.host, std::move(window), controls);
        });
        NoRuntime runtime;
        PageCommandDispatcher dispatcher(std::move(bodies), runtime);

        Result<ArgumentObject> arguments = parse_argument_object(c.body);
        ASSERT_TRUE(arguments.ok());
        std::optional<PageAnswer> answer;
        PageCall call{"set_voice_controls", std::move(*arguments), official_main(),
                      AnswerSlot([&answer](PageAnswer given) { answer = std::move(given); })};
        // A true result with the answer already set shows the command finished inside this call,
        // with nothing left on the runtime.
        ASSERT_TRUE(dispatcher.dispatch_page_command(std::move(call)));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(describe(*answer), c.answer);
        EXPECT_EQ(VOICE_STATE, c.stored);
    }
}

}  // namespace
}  // namespace talvane::taskbar
