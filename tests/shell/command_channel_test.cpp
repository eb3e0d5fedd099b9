// The command channel in a real shell: a page of the local origin calls window.talvaneShell, the
// call goes through the talvane-ipc scheme, the access check and the program's dispatcher (with
// test bodies), and the answers and channel messages come back into the page. Needs an X display
// (tests/support/x11-session); each case runs in its own session.

#include <gtest/gtest.h>

#include <glib.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/oversized_arguments.h"
#include "../support/webkit_page.h"
#include "bridge/command_request.h"
#include "bridge/dispatch_page_command.h"
#include "context/app_context.h"
#include "shell/app_builder.h"
#include "shell/command_channel.h"
#include "shell/native_webview.h"
#include "shell/running_app.h"
#include "shell/window_handle.h"

namespace talvane::shell {
namespace {

constexpr const char* kLocalPage = "talvane://localhost/command-test.html";
constexpr const char* kPageHtml = "<!doctype html><title>commands</title><body>commands</body>";
constexpr int kMessages = 1000;
constexpr std::size_t kMessageBytes = 150 * 1000;

// The byte at `offset` of test message `index`; its first four bytes carry the index.
std::uint8_t message_byte(std::uint32_t index, std::size_t offset) {
    return static_cast<std::uint8_t>((index * 7 + offset) & 0xff);
}

std::vector<std::uint8_t> test_message(std::uint32_t index) {
    std::vector<std::uint8_t> bytes(kMessageBytes);
    for (std::size_t j = 4; j < bytes.size(); ++j) bytes[j] = message_byte(index, j);
    for (int b = 0; b < 4; ++b) bytes[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(index >> (8 * b));
    return bytes;
}

// What the test bodies share with the test, across threads.
struct TestState {
    std::mutex mutex;
    ChannelRef kept_channel;
    int messages_to_send = kMessages;
    int close_requests = 0;
    std::condition_variable release;
    bool slow_started = false;
    bool slow_released = false;
    bool slow_answered = false;
    // The session ids of the heartbeats the handler ran, in the order it ran them; a long one as
    // its length ("<n chars>").
    std::vector<std::string> heartbeats;
};

TestState& state() {
    static TestState shared;
    return shared;
}

CommandBodies test_bodies() {
    CommandBodies bodies;
    // Sends the test messages on the page's channel from the runtime thread and keeps the channel.
    bodies.set<"install_desktop_update">([](WindowRef, ChannelRef channel) -> PageAnswer {
        int count = 0;
        {
            std::lock_guard lock(state().mutex);
            count = state().messages_to_send;
            state().kept_channel = channel;
        }
        for (int i = 0; i < count; ++i) {
            if (!channel->send_bytes(test_message(static_cast<std::uint32_t>(i)))) {
                return ErrorAnswer{"the page went away"};
            }
        }
        (void)channel->send_json(nlohmann::json{{"sent", count}});
        return JsonAnswer{nullptr};
    });
    // Answers only once the test lets it, from the runtime thread.
    bodies.set<"list_capture_sources">([](WindowRef) -> PageAnswer {
        std::unique_lock lock(state().mutex);
        state().slow_started = true;
        state().release.wait(lock, [] { return state().slow_released; });
        state().slow_answered = true;
        return JsonAnswer{nlohmann::json::array()};
    });
    bodies.set<"capture_heartbeat">([](WindowRef, std::string session, bool) -> PageAnswer {
        std::lock_guard lock(state().mutex);
        state().heartbeats.push_back(session.size() > 64 ? "<" + std::to_string(session.size()) + " chars>" : session);
        return JsonAnswer{nullptr};
    });
    bodies.set<"capture_source_thumbnail">([](WindowRef, std::string) -> PageAnswer {
        return BytesAnswer{{1, 2, 3, 255}};
    });
    return bodies;
}

// Generous: a case moves a thousand 150 KB messages through one page.
constexpr guint kPageLimitMs = 90000;

bool pump_until(const std::function<bool()>& done) { return test_support::pump_until(done, kPageLimitMs); }

// Runs an async function body in the page and answers its (string) result, or the error.
std::string run_in_page(WebKitWebView* view, const std::string& body) {
    return test_support::run_in_page(view, body, test_support::PageValueText::string, kPageLimitMs);
}

// Loads a fresh document of the local origin and waits until it has loaded.
void load_local_page(WebKitWebView* view, const char* url = kLocalPage) {
    ASSERT_TRUE(test_support::load_html(view, kPageHtml, url, kPageLimitMs));
}

// The invoke of one command as the page sees it: {"value": ...} or {"error": "..."}.
std::string invoke_script(const std::string& command, const std::string& args_json) {
    return "try { const value = await window.talvaneShell.invoke(" + nlohmann::json(command).dump() + ", " +
           args_json +
           ");"
           "  return JSON.stringify({value: value instanceof ArrayBuffer ? Array.from(new Uint8Array(value)) : value});"
           "} catch (error) { return JSON.stringify({error: error}); }";
}

nlohmann::json invoke_in_page(WebKitWebView* view, const std::string& command, const std::string& args_json = "{}") {
    const std::string text = run_in_page(view, invoke_script(command, args_json));
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << text;
    return parsed;
}

struct Windows {
    WebKitWebView* main = nullptr;
    WebKitWebView* other = nullptr;
    std::shared_ptr<WindowHandle> main_window;
    std::shared_ptr<WindowHandle> other_window;
};

Result<std::shared_ptr<WindowHandle>> open_window(RunningApp& app, const std::string& label) {
    bridge::WindowSpec window_spec;
    window_spec.settings = app.context().settings.windows.front();
    window_spec.settings.label = label;
    window_spec.settings.url = "about:blank";
    window_spec.settings.width = 400;
    window_spec.settings.height = 300;
    return app.build_window(std::move(window_spec));
}

WebKitWebView* view_of(WindowHandle& window) {
    WebKitWebView* view = nullptr;
    (void)window.with_webview([&view](NativeWebView& native) { view = native.view(); });
    return view;
}

// Runs `scenario` on the event loop of a shell whose command handler is the program's dispatcher
// with the test bodies, with the window `main` (and `other` when asked) on a local page.
void run_shell(bool with_other_window, const std::function<void(RunningApp&, Windows&)>& scenario) {
    Result<context::AppContext> built = context::build_app_context(context::AssetTable{});
    ASSERT_TRUE(built.ok());
    context::AppContext app_context = std::move(built).value();
    // One identifier, and so one set of website-data folders, per case: cases may run side by side.
    app_context.settings.identifier =
        std::string("net.embersole.mevoke.tests.commands.") + testing::UnitTest::GetInstance()->current_test_info()->name();

    AppBuilder builder;
    builder.invoke_handler([](const bridge::CommandServices& services) -> bridge::CommandHandler {
        auto dispatcher = std::make_shared<PageCommandDispatcher>(test_bodies(), services.runtime);
        return [dispatcher](PageCall& call) { return dispatcher->dispatch_page_command(std::move(call)); };
    });
    builder.on_window_event([](WindowHandle& window, bridge::WindowEvent& event) {
        if (event.kind() == bridge::WindowEventKind::close_requested) {
            event.prevent_close();
            (void)window.hide();
            std::lock_guard lock(state().mutex);
            ++state().close_requests;
        }
    });
    Windows windows;
    std::optional<RunningApp> handle;
    builder.setup([&](RunningApp& app) -> Status {
        handle = app;
        Result<std::shared_ptr<WindowHandle>> main = open_window(app, "main");
        if (!main) return make_error(main.error());
        windows.main_window = *main;
        if (with_other_window) {
            Result<std::shared_ptr<WindowHandle>> other = open_window(app, "other");
            if (!other) return make_error(other.error());
            windows.other_window = *other;
        }
        using Step = std::function<void()>;
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) -> gboolean {
                (*static_cast<Step*>(data))();
                return G_SOURCE_REMOVE;
            },
            new Step([&] {
                windows.main = view_of(*windows.main_window);
                load_local_page(windows.main);
                if (windows.other_window) {
                    windows.other = view_of(*windows.other_window);
                    load_local_page(windows.other);
                }
                scenario(*handle, windows);
                {
                    std::lock_guard lock(state().mutex);
                    state().kept_channel.reset();
                }
                handle->exit(0);
            }),
            [](gpointer data) { delete static_cast<Step*>(data); });
        return Status::success();
    });
    Result<int> ran = std::move(builder).run(std::move(app_context));
    ASSERT_TRUE(ran.ok()) << (ran.ok() ? "" : ran.error());
    EXPECT_EQ(*ran, 0);
}

TEST(CommandChannel, a_placeholder_command_answers_its_placeholder_error) {
    run_shell(false, [](RunningApp&, Windows& windows) {
        EXPECT_EQ(run_in_page(windows.main, "return location.href"), kLocalPage);
        EXPECT_EQ(invoke_in_page(windows.main, "check_desktop_update"),
                  nlohmann::json({{"error", "check_desktop_update is not available yet"}}));
    });
}

TEST(CommandChannel, is_maximized_answers_false_for_a_window_that_is_not_maximized) {
    run_shell(false, [](RunningApp&, Windows& windows) {
        EXPECT_EQ(invoke_in_page(windows.main, "plugin:window|is_maximized"), nlohmann::json({{"value", false}}));
        const std::string through_window_interface = run_in_page(
            windows.main, "return JSON.stringify(await window.talvaneShell.window.isMaximized())");
        EXPECT_EQ(through_window_interface, "false");
    });
}

TEST(CommandChannel, refusals_of_the_access_check_and_of_the_argument_readers_reach_the_page) {
    run_shell(false, [](RunningApp&, Windows& windows) {
        struct Case {
            std::string command;
            std::string args;
            std::string error;
        };
        const std::vector<Case> cases = {
            {"plugin:window|maximize", "{}", "Command plugin:window|maximize not allowed by ACL"},
            {"capture_heartbeet", "{}", "Command capture_heartbeet not allowed by ACL"},
            {"Capture_Heartbeat", "{}", "Command Capture_Heartbeat not allowed by ACL"},
            {"plugin:notification|notify", "{}", "Command plugin:notification|notify not allowed by ACL"},
            {"capture_heartbeat", R"({"sessionId": "x"})",
             "invalid args `frame` for command `capture_heartbeat`: missing field `frame`"},
            {"capture_heartbeat", R"({"sessionId": "x", "frame": "true"})",
             "invalid args `frame` for command `capture_heartbeat`: invalid type: string \"true\", expected a boolean"},
            {"plugin:__talvane|fetch_channel", "{}", "Command plugin:__talvane|fetch_channel not allowed by ACL"},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(invoke_in_page(windows.main, c.command, c.args), nlohmann::json({{"error", c.error}})) << c.command;
        }
    });
}

// A page can make the event-loop thread hold and parse at most 1 MiB of arguments, three levels
// deep. Oversized calls are refused with the command's argument error, and a window command keeps
// answering while they are in flight (the bound only catches a loop blocked for seconds).
TEST(CommandChannel, a_2_mb_body_and_a_10000_deep_array_are_refused_while_window_commands_answer) {
    run_shell(false, [](RunningApp&, Windows& windows) {
        const nlohmann::json run = nlohmann::json::parse(run_in_page(windows.main, test_support::kOversizedArgumentsScript));
        const std::string prefix = "invalid args for command `capture_heartbeat`: ";
        EXPECT_EQ(run["answers"][0]["answer"], prefix + "the argument object is too large");
        EXPECT_EQ(run["answers"][1]["answer"], prefix + "the command arguments are nested too deeply");
        EXPECT_EQ(run["answers"][2]["answer"],
                  "invalid args `sessionId` for command `capture_heartbeat`: missing field `sessionId`");
        EXPECT_GE(run["windowCalls"].get<int>(), 1);
        EXPECT_LT(run["slowest"].get<double>(), 2000.0);
    });
}

std::vector<std::string> heartbeats_run() {
    std::lock_guard lock(state().mutex);
    return state().heartbeats;
}

// A body just under 1 MiB that takes the arguments thread a while to parse (340,000 empty arrays
// under a key the command ignores) is in flight while small calls follow it: they must not pass
// it on their way to the handler, nor one another.
TEST(CommandChannel, calls_reach_the_handler_in_the_order_sent_while_a_large_body_is_read_off_the_loop) {
    run_shell(false, [](RunningApp&, Windows& windows) {
        const std::string answer = run_in_page(windows.main,
            "const beat = (sessionId, extra) => window.talvaneShell.invoke('capture_heartbeat',"
            "  Object.assign({sessionId, frame: true}, extra));"
            "const calls = [beat('first'), beat('wide', {wide: Array.from({length: 340000}, () => [])})];"
            "for (let i = 0; i < 20; i++) calls.push(beat('s' + i));"
            "calls.push(beat('long', {long: 'x'.repeat(8000)}));"
            "calls.push(beat('last'));"
            "return JSON.stringify(await Promise.all(calls));");
        EXPECT_EQ(nlohmann::json::parse(answer), nlohmann::json(std::vector<std::nullptr_t>(24, nullptr)));
        std::vector<std::string> expected = {"first", "wide"};
        for (int i = 0; i < 20; ++i) expected.push_back("s" + std::to_string(i));
        expected.push_back("long");
        expected.push_back("last");
        EXPECT_EQ(heartbeats_run(), expected);
    });
}

// The script of a POST to the channel as the page interface makes it (its body key included),
// answering [status, answer].
std::string keyed_post_script(const std::string& body) {
    const std::string type = page_interface_body_type(detail::page_interface_body_key());
    return "const response = await fetch('talvane-ipc://localhost/capture_heartbeat"
           "?document=0123456789abcdef0123456789abcdef', {method: 'POST', headers: {'Content-Type': " +
           nlohmann::json(type).dump() + "}, body: " + body + "});"
           "return JSON.stringify([response.status, await response.json()]);";
}

// Every body gets the same answer whatever its size and however it reaches the program: the
// smallest are read on the event loop, larger ones on the arguments thread.
TEST(CommandChannel, bodies_of_every_size_are_taken_or_refused_alike) {
    run_shell(false, [](RunningApp&, Windows& windows) {
        const std::string refused = "invalid args for command `capture_heartbeat`: ";
        struct Case {
            std::string what;
            std::string body;  // a script expression for the POST's body
            unsigned status;
            nlohmann::json answer;
        };
        // {"sessionId":"<n x>","frame":true} is n + 29 bytes.
        const auto sized = [](std::size_t bytes) {
            return "JSON.stringify({sessionId: 'x'.repeat(" + std::to_string(bytes - 29) + "), frame: true})";
        };
        const std::vector<Case> cases = {
            {"4 KiB", sized(4096), 200, nullptr},
            {"4 KiB + 1", sized(4097), 200, nullptr},
            {"1 MiB", sized(1024 * 1024), 200, nullptr},
            {"1 MiB + 1", sized(1024 * 1024 + 1), 400, refused + "the argument object is too large"},
            {"small, four levels deep", R"('{"sessionId":"x","frame":true,"a":[[[]]]}')", 400,
             refused + "the command arguments are nested too deeply"},
            {"wide, four levels deep", R"('{"sessionId":"x","frame":true,"a":[' + '[],'.repeat(3000) + '[[[]]]]}')", 400,
             refused + "the command arguments are nested too deeply"},
            {"not JSON", R"('{"sessionId":"x","frame":true')", 400, refused + "the command arguments are not valid JSON"},
            {"not an object", "'[1]'", 400, refused + "the command arguments are not a JSON object"},
            {"a wrong field", R"('{"sessionId":"x","frame":1}')", 400,
             "invalid args `frame` for command `capture_heartbeat`: invalid type: integer `1`, expected a boolean"},
            {"no body", "undefined", 400, refused + "the command arguments are not valid JSON"},
        };
        for (const Case& c : cases) {
            const std::string answer = run_in_page(windows.main, keyed_post_script(c.body));
            EXPECT_EQ(nlohmann::json::parse(answer), nlohmann::json({c.status, c.answer})) << c.what;
        }
        const std::vector<std::string> taken = {"<4067 chars>", "<4068 chars>", "<1048547 chars>"};
        EXPECT_EQ(heartbeats_run(), taken);
        // The program is still there to answer.
        EXPECT_EQ(invoke_in_page(windows.main, "capture_heartbeat", R"({"sessionId": "after", "frame": true})"),
                  nlohmann::json({{"value", nullptr}}));
    });
}

// A page can send a body the engine cannot hand to the program without ending it (a Blob, a File
// in form data, a Request made of a Blob), typed as the page interface types its own; such a call,
// and any other body the page interface did not send, is refused before its body is touched, and
// the program answers the next call. What the engine itself refuses (a stream, a beacon to the
// channel) fails in the page.
TEST(CommandChannel, bodies_the_page_interface_did_not_send_are_refused_unread) {
    run_shell(false, [](RunningApp&, Windows& windows) {
        const std::string url = "'talvane-ipc://localhost/capture_heartbeat?document=0123456789abcdef0123456789abcdef'";
        const std::string json = R"('{"sessionId":"unread","frame":true}')";
        const std::string typed = "{'Content-Type': 'text/plain;charset=UTF-8'}";
        const std::string guessed = "{'Content-Type': 'text/plain;charset=UTF-8;key=0123456789abcdef0123456789abcdef'}";
        const auto fetched = [&](const std::string& body, const std::string& headers) {
            return "fetch(" + url + ", {method: 'POST', headers: " + headers + ", body: " + body + "})";
        };
        const std::string file_form =
            "(() => { const form = new FormData(); form.append('f', new File([" + json + "], 'a.json')); return form; })()";
        const std::string string_form = "(() => { const form = new FormData(); form.append('a', " + json + "); return form; })()";
        struct Case {
            std::string what;
            std::string call;  // a script expression: a Promise of a Response or an XMLHttpRequest
        };
        const std::vector<Case> refused = {
            {"a Blob typed by hand", fetched("new Blob([" + json + "])", typed)},
            {"a Blob with a guessed key", fetched("new Blob([" + json + "])", guessed)},
            {"a Blob typed as text", fetched("new Blob([" + json + "], {type: 'text/plain;charset=UTF-8'})", "{}")},
            {"a File in form data", fetched(file_form, typed)},
            {"form data of strings", fetched(string_form, typed)},
            {"an ArrayBuffer", fetched("new TextEncoder().encode(" + json + ").buffer", typed)},
            {"URL search parameters", fetched("new URLSearchParams({a: " + json + "})", typed)},
            {"a string typed by hand", fetched(json, typed)},
            {"a Request of a Blob",
             "fetch(new Request(" + url + ", {method: 'POST', headers: " + typed + ", body: new Blob([" + json + "])}))"},
            {"XMLHttpRequest with a Blob",
             "new Promise((resolve, reject) => { const request = new XMLHttpRequest(); request.open('POST', " + url +
                 "); request.setRequestHeader('Content-Type', 'text/plain;charset=UTF-8');"
                 " request.onload = () => resolve(request); request.onerror = () => reject('failed');"
                 " request.send(new Blob([" + json + "])); })"},
        };
        const std::string refusal =
            "invalid args for command `capture_heartbeat`: the command arguments did not come from the page interface";
        for (const Case& c : refused) {
            const std::string answer = run_in_page(windows.main,
                "const answer = await " + c.call + ";"
                "const text = answer instanceof XMLHttpRequest ? answer.responseText : await answer.text();"
                "return JSON.stringify([answer.status, JSON.parse(text)]);");
            EXPECT_EQ(nlohmann::json::parse(answer), nlohmann::json({400, refusal})) << c.what;
        }
        const std::vector<Case> failing = {
            {"a stream",
             "fetch(" + url + ", {method: 'POST', headers: " + typed + ", duplex: 'half', body: new ReadableStream({"
             "start(c) { c.enqueue(new TextEncoder().encode(" + json + ")); c.close(); }})})"},
            {"a beacon with a Blob",
             "(async () => navigator.sendBeacon(" + url + ", new Blob([" + json + "], {type: 'text/plain'})))()"},
        };
        for (const Case& c : failing) {
            const std::string answer = run_in_page(windows.main,
                "try { return 'sent: ' + String(await " + c.call + "); } catch (error) { return 'failed'; }");
            EXPECT_EQ(answer, "failed") << c.what;
        }
        EXPECT_EQ(heartbeats_run(), std::vector<std::string>{});
        EXPECT_EQ(invoke_in_page(windows.main, "capture_heartbeat", R"({"sessionId": "after", "frame": true})"),
                  nlohmann::json({{"value", nullptr}}));
        EXPECT_EQ(heartbeats_run(), std::vector<std::string>{"after"});
    });
}

TEST(CommandChannel, a_raw_answer_reaches_the_page_as_an_array_buffer) {
    run_shell(false, [](RunningApp&, Windows& windows) {
        EXPECT_EQ(invoke_in_page(windows.main, "capture_source_thumbnail", R"({"sourceId": "screen:0"})"),
                  nlohmann::json({{"value", {1, 2, 3, 255}}}));
    });
}

TEST(CommandChannel, a_request_that_does_not_come_through_the_page_interface_is_refused) {
    run_shell(false, [](RunningApp&, Windows& windows) {
        const std::string answer = run_in_page(windows.main,
            "const url = 'talvane-ipc://localhost/plugin%3Awindow%7Cis_maximized';"
            "const get = await fetch(url + '?document=0123456789abcdef0123456789abcdef');"
            "const post = await fetch(url, {method: 'POST', body: '{}'});"
            "return JSON.stringify([get.status, await get.json(), post.status, await post.json()]);");
        const std::string refusal = "Talvane takes command calls only through its page interface";
        EXPECT_EQ(nlohmann::json::parse(answer), nlohmann::json({403, refusal, 403, refusal}));
    });
}

TEST(CommandChannel, page_scripts_cannot_replace_the_page_interface) {
    run_shell(false, [](RunningApp&, Windows& windows) {
        const std::string answer = run_in_page(windows.main,
            "try { window.talvaneShell = null; } catch (e) {}"
            "try { window.talvaneShell.invoke = null; } catch (e) {}"
            "try { window.talvaneShell.window.close = null; } catch (e) {}"
            "try { window.__talvaneChannelMessage = null; } catch (e) {}"
            "window.fetch = () => Promise.reject('replaced');"
            "return JSON.stringify([typeof window.talvaneShell.invoke, typeof window.__talvaneChannelMessage,"
            "  await window.talvaneShell.invoke('plugin:window|is_maximized')]);");
        EXPECT_EQ(answer, R"(["function","function",false])");
    });
}

// The body key is what keeps bodies the engine cannot hand over away from the program: a page
// that watches every member fetch looks up on the objects the page interface hands it never sees
// the key, and the call still goes through.
TEST(CommandChannel, page_scripts_never_see_the_body_key) {
    run_shell(false, [](RunningApp&, Windows& windows) {
        const std::string answer = run_in_page(windows.main,
            "const seen = [];"
            "const names = ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method',"
            "  'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window', 'Content-Type',"
            "  'content-type', Symbol.iterator];"
            "for (const name of names) {"
            "  Object.defineProperty(Object.prototype, name, {configurable: true, get() {"
            "    try { seen.push(JSON.stringify(this)); } catch (error) { seen.push(String(error)); }"
            "    return undefined; }});"
            "}"
            "let value;"
            "try { value = await window.talvaneShell.invoke('capture_heartbeat', {sessionId: 'watched', frame: true}); }"
            "finally { for (const name of names) delete Object.prototype[name]; }"
            "return JSON.stringify({value, seen: seen.join(' ')});");
        const nlohmann::json result = nlohmann::json::parse(answer);
        EXPECT_EQ(result["value"], nullptr);
        const std::string key = detail::page_interface_body_key();
        ASSERT_EQ(key.size(), 32u);
        EXPECT_EQ(result["seen"].get<std::string>().find(key), std::string::npos) << result["seen"];
        EXPECT_EQ(heartbeats_run(), std::vector<std::string>{"watched"});
    });
}

TEST(CommandChannel, close_goes_through_the_window_event_listener) {
    run_shell(false, [](RunningApp&, Windows& windows) {
        EXPECT_EQ(invoke_in_page(windows.main, "plugin:window|close"), nlohmann::json({{"value", nullptr}}));
        std::lock_guard lock(state().mutex);
        EXPECT_EQ(state().close_requests, 1);
    });
}

TEST(CommandChannel, an_answer_whose_page_has_gone_away_is_dropped_safely) {
    run_shell(false, [](RunningApp&, Windows& windows) {
        EXPECT_EQ(run_in_page(windows.main,
                              "window.talvaneShell.invoke('list_capture_sources').catch(() => {}); return 'sent'"),
                  "sent");
        ASSERT_TRUE(pump_until([] {
            std::lock_guard lock(state().mutex);
            return state().slow_started;
        }));
        // The calling document goes; then the command ends and answers into the void.
        load_local_page(windows.main);
        {
            std::lock_guard lock(state().mutex);
            state().slow_released = true;
        }
        state().release.notify_all();
        ASSERT_TRUE(pump_until([] {
            std::lock_guard lock(state().mutex);
            return state().slow_answered;
        }));
        // The answer has been handed to the loop by now or soon; the new page keeps working.
        EXPECT_EQ(invoke_in_page(windows.main, "plugin:window|is_maximized"), nlohmann::json({{"value", false}}));
        EXPECT_EQ(invoke_in_page(windows.main, "list_capture_sources"), nlohmann::json({{"value", nlohmann::json::array()}}));
    });
}

// Receives every message of one channel in the page; answers a summary once the command and all
// messages are in.
std::string channel_script(int expected) {
    return "const expected = " + std::to_string(expected) + ";"
           "let count = 0, intact = true, json = null, firstBad = -1;"
           "let all;"
           "const received = new Promise((resolve) => { all = resolve; });"
           "const channel = new window.talvaneShell.Channel((message) => {"
           "  if (!(message instanceof ArrayBuffer)) { json = message; return; }"
           "  const bytes = new Uint8Array(message);"
           "  const index = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24);"
           "  let ok = bytes.length === 150000 && index === count;"
           "  for (let j = 4; ok && j < bytes.length; j++) ok = bytes[j] === ((index * 7 + j) & 255);"
           "  if (!ok && intact) { intact = false; firstBad = count; }"
           "  count++;"
           "  window.channelCount = count;"
           "  if (count === expected) all();"
           "});"
           "window.keptChannelClosed = false;"
           "channel.onclose = () => { window.keptChannelClosed = true; };"
           "window.keptChannel = channel;"
           "const answer = await window.talvaneShell.invoke('install_desktop_update', {onProgress: channel});"
           "await received;"
           "await new Promise((resolve) => setTimeout(resolve, 0));"
           "return JSON.stringify({answer, count, intact, firstBad, json, id: channel.id,"
           "                       sent: JSON.stringify(channel)});";
}

TEST(CommandChannel, a_channel_carries_1000_binary_messages_of_150_kb_in_order_and_intact) {
    run_shell(false, [](RunningApp&, Windows& windows) {
        const nlohmann::json summary = nlohmann::json::parse(run_in_page(windows.main, channel_script(kMessages)));
        EXPECT_EQ(summary["answer"], nullptr);
        EXPECT_EQ(summary["count"], kMessages);
        EXPECT_EQ(summary["intact"], true) << "first damaged message: " << summary["firstBad"];
        EXPECT_EQ(summary["json"], nlohmann::json({{"sent", kMessages}}));
        EXPECT_EQ(summary["sent"], "{\"__talvaneChannel\":1}");

        // The last native holder lets go: the page hears that the channel closed.
        {
            std::lock_guard lock(state().mutex);
            state().kept_channel.reset();
        }
        const std::string closed = run_in_page(windows.main,
            "for (let i = 0; i < 200 && !window.keptChannelClosed; i++) {"
            "  await new Promise((resolve) => setTimeout(resolve, 50));"
            "}"
            "return String(window.keptChannelClosed === true)");
        EXPECT_EQ(closed, "true");
    });
}

TEST(CommandChannel, channel_messages_reach_only_the_web_view_and_document_that_opened_the_channel) {
    run_shell(true, [](RunningApp&, Windows& windows) {
        // The other web view holds a channel with the same id, counting whatever reaches it.
        const std::string listen =
            "window.heard = 0;"
            "window.listening = new window.talvaneShell.Channel(() => { window.heard++; });"
            "return String(window.listening.id);";
        EXPECT_EQ(run_in_page(windows.other, listen), "1");

        {
            std::lock_guard lock(state().mutex);
            state().messages_to_send = 3;
        }
        const nlohmann::json summary = nlohmann::json::parse(run_in_page(windows.main, channel_script(3)));
        EXPECT_EQ(summary["count"], 3);
        EXPECT_EQ(summary["id"], 1);

        ChannelRef kept;
        {
            std::lock_guard lock(state().mutex);
            kept = state().kept_channel;
        }
        ASSERT_NE(kept, nullptr);

        // The other web view is not `main`: it can neither call nor fetch anything.
        EXPECT_EQ(invoke_in_page(windows.other, "install_desktop_update", "{\"onProgress\": window.listening}"),
                  nlohmann::json({{"error", "Command install_desktop_update not allowed by ACL"}}));
        EXPECT_EQ(invoke_in_page(windows.other, "plugin:__talvane|fetch_channel", R"({"channel": 1})"),
                  nlohmann::json({{"error", "Command plugin:__talvane|fetch_channel not allowed by ACL"}}));

        // More messages on main's channel: main hears them, the other web view never does.
        EXPECT_TRUE(kept->send_bytes(test_message(3)));
        const std::string main_heard = run_in_page(windows.main,
            "for (let i = 0; i < 200 && window.channelCount !== 4; i++) {"
            "  await new Promise((resolve) => setTimeout(resolve, 25));"
            "}"
            "return String(window.channelCount)");
        EXPECT_EQ(main_heard, "4");
        EXPECT_EQ(run_in_page(windows.other, "return String(window.heard)"), "0");

        // A new document in main, with a channel of the same id: the old channel no longer
        // reaches the page and says so to its holder.
        load_local_page(windows.main);
        EXPECT_EQ(run_in_page(windows.main, listen), "1");
        EXPECT_FALSE(kept->send_bytes(test_message(4)));
        EXPECT_FALSE(kept->send_json(nlohmann::json("late")));
        kept.reset();
        {
            std::lock_guard lock(state().mutex);
            state().kept_channel.reset();
        }
        EXPECT_EQ(run_in_page(windows.main,
                              "await new Promise((resolve) => setTimeout(resolve, 100)); return String(window.heard)"),
                  "0");
    });
}

}  // namespace
}  // namespace talvane::shell
