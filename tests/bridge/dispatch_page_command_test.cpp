/*
 * Tests for PageCommandDispatcher, which matches a page call's command name against ten known
 * commands and either refuses the name or answers the call through its answer slot. Some commands
 * run inside the dispatch on the calling thread. The others are handed to a FakeRuntime that only
 * stores them, so each test chooses when they run and runs them on fresh threads. Each call's
 * answer slot writes into a shared AnswerLog, and recording_bodies writes what each body saw into
 * a BodyLog. Together the two logs let each test check the answer, the body's arguments and the
 * thread each one ran on.
 */
#include "bridge/dispatch_page_command.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/page_calls.h"

namespace talvane {
namespace {

// A channel that accepts every send and only carries the numeric id it was opened with.
class FakeChannel final : public PageChannel {
public:
    explicit FakeChannel(std::uint64_t id) : id(id) {}
    bool send_bytes(std::vector<std::uint8_t>) override { return true; }
    bool send_json(const nlohmann::json&) override { return true; }
    // The fixture's window factory copies the page's channel number here, so bodies can cast a
    // ChannelRef back to FakeChannel and report which channel they got.
    const std::uint64_t id;
};


// Keeps the spawned tasks; the test decides when and on which threads they run.
class FakeRuntime final : public TaskRuntime {
public:
    // Only stores the task, so a dispatch that spawns returns before anything in the task has run.
    void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }

    // Runs every task spawned so far on a thread of its own, all at the same time, and waits.
    void run_all_on_threads() {
        std::vector<std::thread> threads;
        for (std::function<void()>& task : tasks) {
            // Each function is moved into its own std::thread, so all stored tasks start together
            // rather than one after another.
            threads.emplace_back(std::move(task));
        }
        // The moved-from functions are still in the vector, so clearing it is what leaves `tasks`
        // empty for the next round and stops a task from being run twice.
        tasks.clear();
        for (std::thread& thread : threads) {
            // Joining every thread means that, once this returns, all answers and body notes from
            // these tasks are already in the logs and can be read without further waiting.
            thread.join();
        }
    }

    // Public so tests can count how many tasks a dispatch spawned before running them.
    std::vector<std::function<void()>> tasks;
};

// What came back through one call's answer slot, and on which thread.
struct AnswerLog {
    // Answers may arrive from task threads, so each write and each count() holds this lock.
    std::mutex mutex;
    std::vector<PageAnswer> answers;
    // Kept in step with `answers`: entry i is the thread that delivered answer i.
    std::vector<std::thread::id> threads;

    std::size_t count() {
        std::lock_guard lock(mutex);
        return answers.size();
    }
};

// Turns an answer into one comparable string: errors become "error: <message>", JSON becomes its
// dump, and anything else is read as BytesAnswer and reduced to its byte count, e.g. three bytes
// give "bytes: 3".
std::string describe(const PageAnswer& answer) {
    if (const auto* error = std::get_if<ErrorAnswer>(&answer)) {
        return "error: " + error->message;
    }
    if (const auto* json = std::get_if<JsonAnswer>(&answer)) {
        return "json: " + json->value.dump();
    }
    return "bytes: " + std::to_string(std::get<BytesAnswer>(answer).bytes.size());
}

// Builds a call from a JSON text body, so tests can write arguments as the page would send them.
PageCall make_call(std::string command, std::string_view body, std::shared_ptr<CallingWindow> window,
                   const std::shared_ptr<AnswerLog>& log) {
    Result<ArgumentObject> arguments = parse_argument_object(body);
    // A body that does not parse is reported against that body rather than silently producing an
    // empty call.
    EXPECT_TRUE(arguments.ok()) << body;
    return PageCall{std::move(command), std::move(arguments).value(), std::move(window),
                    AnswerSlot([log](PageAnswer answer) {
                        std::lock_guard lock(log->mutex);
                        log->answers.push_back(std::move(answer));
                        log->threads.push_back(std::this_thread::get_id());
                    })};
}

// Bodies that answer null and record that they ran, and on which thread.
struct BodyLog {
    std::mutex mutex;
    std::vector<std::string> ran;
    std::vector<std::thread::id> threads;

    // Takes the lock because task bodies call this from runtime threads. `threads` stays in step
    // with `ran`.
    void note(std::string what) {
        std::lock_guard lock(mutex);
        ran.push_back(std::move(what));
        threads.push_back(std::this_thread::get_id());
    }
};

// The common answer for bodies whose result does not matter to the test. It describes as "json:
// null".
PageAnswer null_answer() { return JsonAnswer{nullptr}; }

// Installs a body for each of the ten commands. Each body notes one line built from the arguments
// it received and answers null, except that sources answer an empty JSON array and thumbnails
// answer three bytes.
CommandBodies recording_bodies(const std::shared_ptr<BodyLog>& log) {
    CommandBodies bodies;
    bodies.set<"capture_heartbeat">([log](WindowRef, std::string session_id, bool frame) {
        log->note("capture_heartbeat " + session_id + (frame ? " frame" : " no-frame"));
        return null_answer();
    });
    bodies.set<"open_external_link">([log](WindowRef, std::string url) {
        log->note("open_external_link " + url);
        return null_answer();
    });
    bodies.set<"set_voice_controls">([log](WindowRef, VoiceControls controls) {
        // Packs the three flags into one number: connected counts 1, muted 2 and deafened 4. For
        // example connected and deafened give 1+0+4 = 5, and connected and muted give 1+2+0 = 3.
        log->note("set_voice_controls " + std::to_string(controls.connected + 2 * controls.muted + 4 * controls.deafened));
        return null_answer();
    });
    bodies.set<"stop_native_capture">([log](WindowRef, std::string session_id) {
        log->note("stop_native_capture " + session_id);
        return null_answer();
    });
    // This body receives an AnswerLater instead of returning an answer. It answers through it
    // before returning, so the answer still arrives within the dispatch.
    bodies.set<"show_desktop_notification">([log](WindowRef, Alert alert, AnswerLater answer) {
        // The alert's body text is left out of the note, so test expectations for this command
        // carry only title, href, user id and the sound flag.
        log->note("show_desktop_notification " + alert.title + " " + alert.href + " " + alert.user_id +
                  (alert.sound ? " sound" : " silent"));
        answer(null_answer());
    });
    bodies.set<"list_capture_sources">([log](WindowRef) {
        log->note("list_capture_sources");
        return PageAnswer{JsonAnswer{nlohmann::json::array()}};
    });
    bodies.set<"capture_source_thumbnail">([log](WindowRef, std::string source_id) {
        log->note("capture_source_thumbnail " + source_id);
        return PageAnswer{BytesAnswer{{0xFF, 0xD8, 0xFF}}};
    });
    bodies.set<"start_native_capture">([log](WindowRef, std::string source_id, std::string session_id,
                                        std::string quality, bool audio, ChannelRef on_frame) {
        log->note("start_native_capture " + source_id + " " + session_id + " " + quality + (audio ? " audio " : " mute ") +
                  std::to_string(static_cast<FakeChannel&>(*on_frame).id));
        return null_answer();
    });
    bodies.set<"check_desktop_update">([log](WindowRef) {
        log->note("check_desktop_update");
        return null_answer();
    });
    bodies.set<"install_desktop_update">([log](WindowRef, ChannelRef on_progress) {
        log->note("install_desktop_update " + std::to_string(static_cast<FakeChannel&>(*on_progress).id));
        return null_answer();
    });
    return bodies;
}

class DispatchTest : public ::testing::Test {
protected:
    // Any task the dispatcher spawns lands in this fixture's runtime, where the test can inspect
    // and run it.
    PageCommandDispatcher make_dispatcher(CommandBodies bodies) { return PageCommandDispatcher(std::move(bodies), runtime); }

    FakeRuntime runtime;
    // The calling window the page calls come from. Its factory builds a FakeChannel from the
    // page's channel id, and opened() reports each channel opened with its id and thread.
    std::shared_ptr<test_support::FakeCallingWindow> window = std::make_shared<test_support::FakeCallingWindow>(
        "main", "https://site-a.example/channels",
        [](PageChannelId channel) { return std::make_shared<FakeChannel>(channel.id); });
    std::shared_ptr<BodyLog> bodies_ran = std::make_shared<BodyLog>();
};

// The names differ from real ones only by case, surrounding spaces, spelling style or a suffix, so
// only an exact match may be taken.
TEST_F(DispatchTest, answers_false_and_leaves_the_call_untouched_for_a_name_that_is_not_one_of_the_ten) {
    const PageCommandDispatcher dispatcher = make_dispatcher(recording_bodies(bodies_ran));
    for (std::string_view name : {"", "Capture_heartbeat", "CAPTURE_HEARTBEAT", "capture_heartbeat ",
                                  " list_capture_sources", "setVoiceControls", "plugin:window|minimize",
                                  "install_desktop_updates", "open_link"}) {
        auto log = std::make_shared<AnswerLog>();
        // A body that would be valid for capture_heartbeat, so a refusal can come only from the
        // name.
        PageCall call = make_call(std::string(name), R"({"sessionId":"s","frame":true})", window, log);

        // The call is moved in but must come back intact on refusal; the checks below read it
        // after the move.
        EXPECT_FALSE(dispatcher.dispatch_page_command(std::move(call))) << name;

        EXPECT_EQ(call.command, name);
        EXPECT_EQ(call.window, window) << name;
        // The answer slot is still open and nothing was logged, so a caller receiving false still
        // holds a call it can answer elsewhere.
        EXPECT_TRUE(call.answer.open()) << name;
        EXPECT_NE(call.arguments.find("sessionId"), nullptr) << name;
        EXPECT_EQ(log->count(), 0u) << name;
    }
    // A refused name must not spawn a task or run any body.
    EXPECT_TRUE(runtime.tasks.empty());
    EXPECT_TRUE(bodies_ran->ran.empty());
}

struct AtOnceCase {
    std::string_view command;
    std::string_view body;
    std::string_view ran;  // what the body saw
};

// These five commands finish within dispatch_page_command: the answer is already logged when it
// returns, and it was given on the test's own thread.
TEST_F(DispatchTest, runs_a_command_marked_at_once_inside_the_call_and_answers_exactly_once_on_the_calling_thread) {
    const PageCommandDispatcher dispatcher = make_dispatcher(recording_bodies(bodies_ran));
    // Two heartbeat rows swap key order to show lookup is by key. The voice rows show controls
    // accepted both as an object and as a positional array of three flags.
    const AtOnceCase cases[] = {
        {"capture_heartbeat", R"({"sessionId":"s-1","frame":true})", "capture_heartbeat s-1 frame"},
        {"capture_heartbeat", R"({"frame":false,"sessionId":"s-2"})", "capture_heartbeat s-2 no-frame"},
        {"open_external_link", R"({"url":"https://example.org/"})", "open_external_link https://example.org/"},
        {"set_voice_controls", R"({"controls":{"connected":true,"muted":false,"deafened":true}})",
         "set_voice_controls 5"},
        {"set_voice_controls", R"({"controls":[true,true,false]})", "set_voice_controls 3"},
        {"stop_native_capture", R"({"sessionId":"s-3"})", "stop_native_capture s-3"},
        {"show_desktop_notification",
         R"({"alert":{"title":"Hi","body":"b","href":"/friends","userId":"42","sound":false}})",
         "show_desktop_notification Hi /friends 42 silent"},
    };
    for (const AtOnceCase& c : cases) {
        auto log = std::make_shared<AnswerLog>();
        // The body log is shared across rows, so it is reset to check that each dispatch ran its
        // body exactly once.
        bodies_ran->ran.clear();

        EXPECT_TRUE(dispatcher.dispatch_page_command(make_call(std::string(c.command), c.body, window, log)));

        ASSERT_EQ(log->count(), 1u) << c.command;
        EXPECT_EQ(describe(log->answers[0]), "json: null") << c.command;
        EXPECT_EQ(log->threads[0], std::this_thread::get_id()) << c.command;
        ASSERT_EQ(bodies_ran->ran.size(), 1u) << c.command;
        EXPECT_EQ(bodies_ran->ran[0], c.ran);
    }
    // None of these commands may go through the runtime.
    EXPECT_TRUE(runtime.tasks.empty());
}

TEST_F(DispatchTest, ignores_extra_keys_and_a_window_key_written_by_the_page) {
    std::shared_ptr<CallingWindow> seen;
    CommandBodies bodies;
    // Captures the window the body is given, to compare it with the window stored on the call.
    bodies.set<"capture_heartbeat">([&seen](WindowRef calling, std::string, bool) {
        seen = std::move(calling);
        return null_answer();
    });
    const PageCommandDispatcher dispatcher = make_dispatcher(std::move(bodies));
    auto log = std::make_shared<AnswerLog>();

    // The page sends its own "window" key plus unrelated keys. The body must still get the call's
    // real window, and the extra keys must not cause a refusal.
    EXPECT_TRUE(dispatcher.dispatch_page_command(make_call(
        "capture_heartbeat",
        R"({"window":"settings","app":null,"pending":1,"sessionId":"s","frame":true,"extra":{"a":[1]}})", window,
        log)));

    ASSERT_EQ(log->count(), 1u);
    EXPECT_EQ(describe(log->answers[0]), "json: null");
    EXPECT_EQ(seen, window);
}

// A task command is only queued by the dispatch. Parsing arguments, opening the channel, running
// the body and answering all happen when the task runs.
TEST_F(DispatchTest, hands_a_task_to_the_runtime_which_takes_its_arguments_on_its_own_thread) {
    const PageCommandDispatcher dispatcher = make_dispatcher(recording_bodies(bodies_ran));
    auto log = std::make_shared<AnswerLog>();

    EXPECT_TRUE(dispatcher.dispatch_page_command(make_call(
        "start_native_capture",
        R"({"sourceId":"screen:0","sessionId":"0f8fad5b-d9cb-469f-a165-70867728950e","quality":"720p",)"
        R"("audio":true,"onFrame":{"__talvaneChannel":31}})",
        window, log)));

    // Nothing has been read or answered yet: the task has not run.
    ASSERT_EQ(runtime.tasks.size(), 1u);
    EXPECT_EQ(log->count(), 0u);
    // No channel was opened during the dispatch, so the channel argument is resolved inside the
    // task.
    EXPECT_TRUE(window->opened().empty());
    EXPECT_TRUE(bodies_ran->ran.empty());

    runtime.run_all_on_threads();

    ASSERT_EQ(log->count(), 1u);
    EXPECT_EQ(describe(log->answers[0]), "json: null");
    ASSERT_EQ(bodies_ran->ran.size(), 1u);
    // The channel object {"__talvaneChannel":31} reaches the body as the FakeChannel with id 31.
    EXPECT_EQ(bodies_ran->ran[0], "start_native_capture screen:0 0f8fad5b-d9cb-469f-a165-70867728950e 720p audio 31");
    const std::vector<test_support::FakeCallingWindow::OpenedChannel> opened = window->opened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].id, 31u);
    // The channel was opened on a task thread, and that is the same thread the body ran on and the
    // answer was sent from.
    EXPECT_NE(opened[0].thread, std::this_thread::get_id());
    EXPECT_EQ(opened[0].thread, bodies_ran->threads[0]);
    EXPECT_EQ(log->threads[0], bodies_ran->threads[0]);
}

struct TaskCase {
    std::string_view command;
    std::string_view body;
    std::string_view answer;
    std::string_view ran;
};

// Covers the other task commands, including one taking no arguments with an unknown key, and one
// that answers bytes.
TEST_F(DispatchTest, passes_each_task_its_arguments_and_the_shells_state_and_answers_its_value) {
    const PageCommandDispatcher dispatcher = make_dispatcher(recording_bodies(bodies_ran));
    const TaskCase cases[] = {
        {"list_capture_sources", "{}", "json: []", "list_capture_sources"},
        {"capture_source_thumbnail", R"({"sourceId":"window:7"})", "bytes: 3", "capture_source_thumbnail window:7"},
        {"check_desktop_update", R"({"pending":null})", "json: null", "check_desktop_update"},
        {"install_desktop_update", R"({"onProgress":{"__talvaneChannel":9}})", "json: null",
         "install_desktop_update 9"},
    };
    for (const TaskCase& c : cases) {
        auto log = std::make_shared<AnswerLog>();
        bodies_ran->ran.clear();

        EXPECT_TRUE(dispatcher.dispatch_page_command(make_call(std::string(c.command), c.body, window, log)));
        // Before the runtime runs the task, nothing has been answered.
        EXPECT_EQ(log->count(), 0u) << c.command;
        runtime.run_all_on_threads();

        ASSERT_EQ(log->count(), 1u) << c.command;
        EXPECT_EQ(describe(log->answers[0]), c.answer) << c.command;
        ASSERT_EQ(bodies_ran->ran.size(), 1u) << c.command;
        EXPECT_EQ(bodies_ran->ran[0], c.ran);
    }
}

TEST_F(DispatchTest, a_body_that_answers_later_answers_once_through_the_call_s_slot_after_the_dispatch) {
    AnswerLater kept;
    CommandBodies bodies;
    // Stores the AnswerLater and returns without answering, so the answer comes only when the test
    // calls it.
    bodies.set<"show_desktop_notification">([&kept](WindowRef, Alert, AnswerLater answer) { kept = std::move(answer); });
    const PageCommandDispatcher dispatcher = make_dispatcher(std::move(bodies));
    auto log = std::make_shared<AnswerLog>();

    EXPECT_TRUE(dispatcher.dispatch_page_command(make_call(
        "show_desktop_notification", R"({"alert":["t","b","/friends","1",true]})", window, log)));
    // Returning from the body without answering leaves the call unanswered; dispatch does not fill
    // in a default answer.
    EXPECT_EQ(log->count(), 0u);
    ASSERT_TRUE(kept);

    // Answering from another thread after the dispatch has returned still reaches the call's slot.
    std::thread([&kept] { kept(PageAnswer{ErrorAnswer{"later"}}); }).join();
    // A second answer through the same function is dropped: the slot has closed.
    kept(null_answer());

    ASSERT_EQ(log->count(), 1u);
    EXPECT_EQ(describe(log->answers[0]), "error: later");
    EXPECT_TRUE(runtime.tasks.empty());
}

TEST_F(DispatchTest, a_body_that_answers_later_and_throws_before_answering_still_answers) {
    CommandBodies bodies;
    // A body given AnswerLater that throws before using it still yields one error answer, within
    // the dispatch.
    bodies.set<"show_desktop_notification">(
        [](WindowRef, Alert, AnswerLater) { throw std::runtime_error("boom"); });
    const PageCommandDispatcher dispatcher = make_dispatcher(std::move(bodies));
    auto log = std::make_shared<AnswerLog>();

    EXPECT_TRUE(dispatcher.dispatch_page_command(make_call(
        "show_desktop_notification", R"({"alert":["t","b","/friends","1",true]})", window, log)));

    ASSERT_EQ(log->count(), 1u);
    // The error text names only the command; the exception's own message "boom" is not passed to
    // the page.
    EXPECT_EQ(describe(log->answers[0]), "error: show_desktop_notification failed unexpectedly");
}

struct RefusalCase {
    std::string_view command;
    std::string_view body;
    bool from_a_window;
    std::string_view answer;
};

// Each row expects exactly one error answer. Arguments are checked in the body's parameter order
// and the first bad one is reported; for example {"frame":"true"} names sessionId, not frame. A
// caller with no window is refused before any argument is read.
TEST_F(DispatchTest, answers_the_first_argument_that_cannot_be_taken_and_never_runs_the_body) {
    const PageCommandDispatcher dispatcher = make_dispatcher(recording_bodies(bodies_ran));
    const RefusalCase cases[] = {
        {"capture_heartbeat", R"({"sessionId":"s"})", true,
         "invalid args `frame` for command `capture_heartbeat`: missing field `frame`"},
        {"capture_heartbeat", R"({"sessionId":"s","frame":"true"})", true,
         R"(invalid args `frame` for command `capture_heartbeat`: invalid type: string "true", expected a boolean)"},
        {"capture_heartbeat", R"({"frame":"true"})", true,
         "invalid args `sessionId` for command `capture_heartbeat`: missing field `sessionId`"},
        {"capture_heartbeat", R"({"frame":"true"})", false, "the caller is not a web-view window"},
        {"open_external_link", R"({"url":["https://example.org/"]})", true,
         "invalid args `url` for command `open_external_link`: invalid type: sequence, expected a string"},
        {"set_voice_controls", R"({"controls":{"connected":true,"muted":true,"muted":false,"deafened":false}})", true,
         "invalid args `controls` for command `set_voice_controls`: duplicate field `muted`"},
        {"set_voice_controls", R"({"controls":[true,true]})", true,
         "invalid args `controls` for command `set_voice_controls`: invalid length 2, expected struct VoiceControls "
         "with 3 elements"},
        {"set_voice_controls", R"({"controls":[true,true,false]})", false, "the caller is not a web-view window"},
        {"stop_native_capture", R"({"sessionid":"s"})", true,
         "invalid args `sessionId` for command `stop_native_capture`: missing field `sessionId`"},
        {"show_desktop_notification", R"({"alert":null})", true,
         "invalid args `alert` for command `show_desktop_notification`: invalid type: unit value, expected struct "
         "Alert"},
        {"list_capture_sources", "{}", false, "the caller is not a web-view window"},
        {"capture_source_thumbnail", R"({"sourceId":7})", true,
         "invalid args `sourceId` for command `capture_source_thumbnail`: invalid type: integer `7`, expected a "
         "string"},
        {"start_native_capture",
         R"({"sourceId":"screen:0","sessionId":"s","quality":"720p","onFrame":{"__talvaneChannel":1}})", true,
         "invalid args `audio` for command `start_native_capture`: missing field `audio`"},
        {"start_native_capture", R"({"sessionId":1,"quality":2,"audio":"yes"})", true,
         "invalid args `sourceId` for command `start_native_capture`: missing field `sourceId`"},
        {"start_native_capture", R"({"sourceId":"screen:0","sessionId":1,"quality":2,"audio":"yes"})", true,
         "invalid args `sessionId` for command `start_native_capture`: invalid type: integer `1`, expected a string"},
        {"start_native_capture",
         R"({"sourceId":"screen:0","sessionId":"s","quality":"720p","audio":false,"onFrame":"__CHANNEL__:1"})", true,
         R"(invalid args `onFrame` for command `start_native_capture`: invalid type: string "__CHANNEL__:1", )"
         R"(expected a channel)"},
        {"check_desktop_update", "{}", false, "the caller is not a web-view window"},
        {"install_desktop_update", "{}", true,
         "invalid args `onProgress` for command `install_desktop_update`: missing field `onProgress`"},
    };
    for (const RefusalCase& c : cases) {
        auto log = std::make_shared<AnswerLog>();
        EXPECT_TRUE(dispatcher.dispatch_page_command(
            make_call(std::string(c.command), c.body, c.from_a_window ? window : nullptr, log)));
        // Task commands give their refusals only once the task runs, so every row runs the runtime
        // before checking.
        runtime.run_all_on_threads();

        ASSERT_EQ(log->count(), 1u) << c.command << " " << c.body;
        EXPECT_EQ(describe(log->answers[0]), "error: " + std::string(c.answer)) << c.command << " " << c.body;
    }
    EXPECT_TRUE(bodies_ran->ran.empty());
    // Since every refusal happens before the body, no channel was ever opened either.
    EXPECT_TRUE(window->opened().empty());
}

// With no bodies set, every command, whether run at once or as a task, answers a placeholder error
// built from its own name.
TEST_F(DispatchTest, answers_every_command_whose_feature_is_not_built_in_with_its_placeholder_error) {
    const PageCommandDispatcher dispatcher = make_dispatcher(CommandBodies{});
    const AtOnceCase cases[] = {
        {"capture_heartbeat", R"({"sessionId":"s","frame":true})", ""},
        {"open_external_link", R"({"url":"https://example.org/"})", ""},
        {"set_voice_controls", R"({"controls":[false,false,false]})", ""},
        {"stop_native_capture", R"({"sessionId":"s"})", ""},
        {"show_desktop_notification", R"({"alert":["t","b","/friends","1",true]})", ""},
        {"list_capture_sources", "{}", ""},
        {"capture_source_thumbnail", R"({"sourceId":"screen:0"})", ""},
        {"start_native_capture",
         R"({"sourceId":"screen:0","sessionId":"s","quality":"480p","audio":false,"onFrame":{"__talvaneChannel":2}})",
         ""},
        {"check_desktop_update", "{}", ""},
        {"install_desktop_update", R"({"onProgress":{"__talvaneChannel":3}})", ""},
    };
    for (const AtOnceCase& c : cases) {
        auto log = std::make_shared<AnswerLog>();
        EXPECT_TRUE(dispatcher.dispatch_page_command(make_call(std::string(c.command), c.body, window, log)));
        runtime.run_all_on_threads();

        ASSERT_EQ(log->count(), 1u) << c.command;
        EXPECT_EQ(describe(log->answers[0]), "error: " + std::string(c.command) + " is not available yet");
    }
}

// Covers both paths: a throw in a body run during dispatch, and a throw in a body run on a task
// thread. Each gives the same generic "failed unexpectedly" error.
TEST_F(DispatchTest, still_answers_when_a_body_throws) {
    CommandBodies bodies;
    bodies.set<"stop_native_capture">([](WindowRef, std::string) -> PageAnswer { throw std::runtime_error("boom"); });
    bodies.set<"list_capture_sources">([](WindowRef) -> PageAnswer { throw std::runtime_error("boom"); });
    const PageCommandDispatcher dispatcher = make_dispatcher(std::move(bodies));
    auto at_once = std::make_shared<AnswerLog>();
    auto task = std::make_shared<AnswerLog>();

    EXPECT_TRUE(dispatcher.dispatch_page_command(make_call("stop_native_capture", R"({"sessionId":"s"})", window,
                                                           at_once)));
    EXPECT_TRUE(dispatcher.dispatch_page_command(make_call("list_capture_sources", "{}", window, task)));
    runtime.run_all_on_threads();

    ASSERT_EQ(at_once->count(), 1u);
    EXPECT_EQ(describe(at_once->answers[0]), "error: stop_native_capture failed unexpectedly");
    ASSERT_EQ(task->count(), 1u);
    EXPECT_EQ(describe(task->answers[0]), "error: list_capture_sources failed unexpectedly");
}

TEST_F(DispatchTest, lets_two_tasks_of_the_same_command_run_at_the_same_time) {
    // Each body waits until the other has started too; a dispatcher that ran them one after the
    // other would leave the first one waiting for good.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int saw_both = 0;
    CommandBodies bodies;
    // Each body counts itself in, wakes the other, and waits up to one minute for both to have
    // started; saw_both grows only for a body that saw the other running too.
    bodies.set<"list_capture_sources">([&](WindowRef) {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        if (changed.wait_for(lock, std::chrono::minutes(1), [&] { return started == 2; })) {
            ++saw_both;
        }
        return null_answer();
    });
    const PageCommandDispatcher dispatcher = make_dispatcher(std::move(bodies));
    auto log = std::make_shared<AnswerLog>();

    // Both calls share one log, so the count of 2 below means each call answered once.
    EXPECT_TRUE(dispatcher.dispatch_page_command(make_call("list_capture_sources", "{}", window, log)));
    EXPECT_TRUE(dispatcher.dispatch_page_command(make_call("list_capture_sources", "{}", window, log)));
    ASSERT_EQ(runtime.tasks.size(), 2u);
    runtime.run_all_on_threads();

    // 2 means both bodies were running at once; if they had run one after another, the first would
    // have timed out after a minute and left this at 1.
    EXPECT_EQ(saw_both, 2);
    EXPECT_EQ(log->count(), 2u);
}

// The dispatcher is destroyed before its task runs, so the task must not depend on the dispatcher
// object staying alive.
TEST_F(DispatchTest, a_task_still_runs_to_its_end_after_the_dispatcher_is_gone) {
    auto log = std::make_shared<AnswerLog>();
    {
        const PageCommandDispatcher dispatcher = make_dispatcher(recording_bodies(bodies_ran));
        EXPECT_TRUE(dispatcher.dispatch_page_command(
            make_call("capture_source_thumbnail", R"({"sourceId":"screen:1"})", window, log)));
    }
    runtime.run_all_on_threads();

    ASSERT_EQ(log->count(), 1u);
    // The thumbnail body still ran and answered its three bytes through the call's slot.
    EXPECT_EQ(describe(log->answers[0]), "bytes: 3");
}

}  // namespace
}  // namespace talvane
