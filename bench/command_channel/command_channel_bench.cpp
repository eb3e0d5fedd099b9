// Command channel figures in a real shell, next to bare WebKit in the same run:
//   - command round trip page -> native -> page: plugin:window|is_maximized, 10,000 calls;
//   - channel throughput: 1,000 binary messages of 150 KB, and 100 of 2 MB (capture-sized);
//   - baseline: evaluate_javascript round trip from native code, and raw custom-scheme fetches
//     (small answers, and 150 KB answers), which is what fetching each channel message would cost;
//   - `command_channel_bench round-trip [turns]` instead: only the dispatcher command against the
//     bare-scheme POST, in that many turns (5 unless given), each turn's medians, the median of
//     them and their ratio;
//   - `command_channel_bench limits` instead: how fast a 2 MiB body, a 10,000-deep array and the
//     widest body under the 1 MiB cap are answered, the slowest window command meanwhile, and the
//     process's peak memory above idle (measured alone, so that other figures do not raise it).
// Prints one line a figure. Run it through bench/command_channel/run (needs an X display).

#include <glib.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../tests/support/oversized_arguments.h"
#include "../../tests/support/webkit_page.h"
#include "bridge/command_request.h"
#include "bridge/dispatch_page_command.h"
#include "context/app_context.h"
#include "shell/app_builder.h"
#include "shell/command_channel.h"
#include "shell/native_webview.h"
#include "shell/running_app.h"
#include "shell/window_handle.h"

namespace {

using namespace talvane;
using namespace talvane::shell;

constexpr const char* kLocalPage = "talvane://localhost/bench.html";
constexpr const char* kBenchScheme = "talvane-bench";
constexpr const char* kBenchPage = "talvane-bench://localhost/bench.html";
constexpr const char* kPageHtml = "<!doctype html><title>bench</title><body>bench</body>";

// `command_channel_bench limits` runs only the oversized-arguments figures, `round-trip` only the
// command against the bare scheme, in g_turns turns.
bool g_only_limits = false;
bool g_only_round_trips = false;
int g_turns = 5;

// Set on the event loop between runs, read by the body on a runtime thread.
std::atomic<std::size_t> g_message_bytes{150 * 1000};
std::atomic<int> g_message_count{1000};

// Page timers are coarse (1 ms) here, so per-call times come from native code: the calls go one
// after another, so the gap between two arrivals is one full round trip.
std::vector<std::chrono::steady_clock::time_point> g_arrivals;

void note_arrival() { g_arrivals.push_back(std::chrono::steady_clock::now()); }

// Only a guard against a hang: a run of 10,000 round trips or 200 MB of messages takes a while.
constexpr guint kBenchLimitMs = 300000;

bool pump_until(const std::function<bool()>& done) { return test_support::pump_until(done, kBenchLimitMs); }

// The JSON a bench script answers; a script that fails or never answers ends the run with why.
nlohmann::json run_figures(WebKitWebView* view, const std::string& body) {
    const std::string text = test_support::run_in_page(view, body, test_support::PageValueText::string, kBenchLimitMs);
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        std::fprintf(stderr, "the bench script gave no figures: %s\n", text.c_str());
        std::exit(1);
    }
    return parsed;
}

void load_page(WebKitWebView* view, const char* url) {
    if (!test_support::load_html(view, kPageHtml, url, kBenchLimitMs)) {
        std::fprintf(stderr, "%s never finished loading\n", url);
        std::exit(1);
    }
}

// Serves `/small` (2 bytes) and `/big?n=<bytes>` for the raw-fetch baseline. A request that
// carries an Origin (a cross-origin fetch, like a command's) is answered the way the command
// channel answers: with the page's origin allowed and `null` as the body.
void serve_bench(WebKitURISchemeRequest* request, gpointer) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = request_headers != nullptr ? soup_message_headers_get_one(request_headers, "Origin") : nullptr;
    std::size_t size = 2;
    if (path == "/big") {
        size = g_message_bytes.load();
    } else {
        note_arrival();
    }
    auto* body = origin != nullptr ? new std::string("null") : new std::string(size, 'x');
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer text) { delete static_cast<std::string*>(text); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    if (origin == nullptr) {
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), "application/octet-stream");
    } else {
        // Drains the body, as the command channel reads its arguments.
        GInputStream* sent = webkit_uri_scheme_request_get_http_body(request);
        if (sent != nullptr) {
            char buffer[4096];
            while (g_input_stream_read(sent, buffer, sizeof buffer, nullptr, nullptr) > 0) {
            }
            g_object_unref(sent);
        }
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_content_type(response, "application/json");
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", "application/json");
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin);
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
    }
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

struct Stats {
    double median = 0;
    double p99 = 0;
};

Stats stats_of(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) return {};
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

void print_stats(const char* name, const Stats& stats, std::size_t count) {
    std::printf("%-52s median %7.3f ms  p99 %7.3f ms  (%zu calls)\n", name, stats.median, stats.p99, count);
}

// The gaps between the arrivals of one run (its calls go one after another), taken from g_arrivals.
std::vector<double> take_gaps() {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < g_arrivals.size(); ++i) {
        gaps.push_back(std::chrono::duration<double, std::milli>(g_arrivals[i] - g_arrivals[i - 1]).count());
    }
    g_arrivals.clear();
    return gaps;
}

Stats arrival_gaps() { return stats_of(take_gaps()); }

// Prints one run of 10,000 round trips; answers the median gap between arrivals (0 without).
double print_round_trips(const char* name, const nlohmann::json& run, bool with_gaps) {
    const double mean = run["ms"].get<double>() / 10000.0;
    if (with_gaps) {
        const Stats gaps = arrival_gaps();
        std::printf("%-52s median %7.3f ms  p99 %7.3f ms  mean %7.3f ms  (10000 calls)\n", name, gaps.median, gaps.p99, mean);
        return gaps.median;
    }
    std::printf("%-52s mean %7.3f ms  (10000 calls)\n", name, mean);
    return 0;
}

std::string round_trips(const std::string& command, const std::string& args) {
    return "const start = performance.now();"
           "for (let i = 0; i < 10000; i++) await window.talvaneShell.invoke('" + command + "', " + args + ");"
           "return JSON.stringify({ms: performance.now() - start});";
}

std::string channel_script(int expected) {
    return "const expected = " + std::to_string(expected) + ";"
           "let count = 0, bytes = 0, all;"
           "const received = new Promise((resolve) => { all = resolve; });"
           "const channel = new window.talvaneShell.Channel((message) => {"
           "  if (!(message instanceof ArrayBuffer)) return;"
           "  bytes += message.byteLength; count++;"
           "  if (count === expected) all();"
           "});"
           "const start = performance.now();"
           "await window.talvaneShell.invoke('install_desktop_update', {onProgress: channel});"
           "await received;"
           "return JSON.stringify({ms: performance.now() - start, count, bytes});";
}

// The same shape as a command, without the program: from the program's own page, a cross-origin
// POST of the same arguments to a bare scheme, read as text and parsed as JSON. One call.
constexpr const char* kRawCommandShaped =
    "const response = await fetch('talvane-bench://localhost/small', {method: 'POST',"
    "  body: JSON.stringify({sessionId: 'x', frame: true}), cache: 'no-store', credentials: 'omit', mode: 'cors'});"
    "JSON.parse(await response.text());";

// The command itself, fetched as the page interface fetches it (with the run's body key) but
// without it: what the page interface's own script adds to a call is the difference to the
// command round trip. One call.
std::string command_without_interface() {
    const std::string type = talvane::page_interface_body_type(talvane::shell::detail::page_interface_body_key());
    return "const response = await fetch('talvane-ipc://localhost/capture_heartbeat?document=0123456789abcdef0123456789abcdef',"
           "  {method: 'POST', headers: {'Content-Type': '" + type + "'}, body: JSON.stringify({sessionId: 'x', frame: true}),"
           "   cache: 'no-store', credentials: 'omit', mode: 'cors'});"
           "JSON.parse(await response.text());";
}

constexpr const char* kRawSmall =
    "const start = performance.now();"
    "for (let i = 0; i < 10000; i++) await (await fetch('/small', {cache: 'no-store'})).arrayBuffer();"
    "return JSON.stringify({ms: performance.now() - start});";

std::string raw_big_script(int count, int in_flight) {
    return "const count = " + std::to_string(count) + ", inFlight = " + std::to_string(in_flight) + ";"
           "let next = 0, bytes = 0;"
           "const start = performance.now();"
           "async function worker() {"
           "  while (next < count) { next++;"
           "    const size = (await (await fetch('/big', {cache: 'no-store'})).arrayBuffer()).byteLength;"
           "    bytes += size; }"
           "}"
           "const workers = []; for (let i = 0; i < inFlight; i++) workers.push(worker());"
           "await Promise.all(workers);"
           "return JSON.stringify({ms: performance.now() - start, count, bytes});";
}

void print_throughput(const char* name, const nlohmann::json& run) {
    const double seconds = run["ms"].get<double>() / 1000.0;
    const double megabytes = run["bytes"].get<double>() / 1e6;
    std::printf("%-52s %8.1f MB/s  %8.1f messages/s  (%d messages, %.1f MB)\n", name, megabytes / seconds,
                run["count"].get<double>() / seconds, run["count"].get<int>(), megabytes);
}

// The program process's resident memory now and its peak since the last reset, in MiB.
double status_mib(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    double kib = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, length) == 0) kib = std::atof(line + length + 1);
    }
    std::fclose(status);
    return kib / 1024.0;
}

void reset_peak_memory() {
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr) return;
    std::fputs("5", refs);
    std::fclose(refs);
}


// The longest gap between two ticks of a 2 ms timer on the event loop: how long the loop was
// kept from serving anything else.
struct LoopWatch {
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    double longest_ms = 0;
};

gboolean on_loop_tick(gpointer data) {
    auto* watch = static_cast<LoopWatch*>(data);
    const auto now = std::chrono::steady_clock::now();
    watch->longest_ms = std::max(watch->longest_ms, std::chrono::duration<double, std::milli>(now - watch->last).count());
    watch->last = now;
    return G_SOURCE_CONTINUE;
}

void run_limits(WebKitWebView* view) {
    load_page(view, kLocalPage);
    const double idle = status_mib("VmRSS:");
    reset_peak_memory();
    LoopWatch watch;
    const guint ticker = g_timeout_add(2, on_loop_tick, &watch);
    const nlohmann::json run = run_figures(view, test_support::kOversizedArgumentsScript);
    g_source_remove(ticker);
    const double peak = status_mib("VmHWM:");
    std::printf("oversized arguments: longest event-loop stall      %7.1f ms\n", watch.longest_ms);
    const char* names[] = {"2 MiB body", "10,000-deep array", "widest body under 1 MiB"};
    for (std::size_t i = 0; i < 3; ++i) {
        std::printf("oversized arguments: %-28s answered in %8.1f ms: %s\n", names[i],
                    run["answers"][i]["ms"].get<double>(), run["answers"][i]["answer"].dump().c_str());
    }
    std::printf("oversized arguments: window command meanwhile      slowest %7.1f ms  (%d calls)\n",
                run["slowest"].get<double>(), run["windowCalls"].get<int>());
    std::printf("oversized arguments: program memory                idle %7.1f MiB  peak %7.1f MiB  (+%.1f MiB)\n",
                idle, peak, peak - idle);
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// `count` calls of one kind, one after another, as a page script.
std::string calls_script(int count, const std::string& call) {
    return "const start = performance.now();"
           "for (let i = 0; i < " + std::to_string(count) + "; i++) {" + call + "}"
           "return JSON.stringify({ms: performance.now() - start});";
}

// A command next to the same fetch to a bare scheme, in turns, so that the machine's load falls
// on both alike. Within a turn the three run interleaved, in blocks of 500 calls and in a rotating
// order, so that a drift of the machine or of the page (its garbage from the calls before) falls on
// each alike; a kind's figure for the turn is the median gap of its 10,000 calls. From the
// program's own page.
void command_against_bare_scheme(WebKitWebView* view, int turns) {
    constexpr int kBlocks = 20;
    constexpr int kBlockCalls = 500;
    struct Kind {
        const char* name;
        std::string script;
        std::vector<double> medians;
    };
    Kind kinds[] = {
        {"command round trip capture_heartbeat (dispatcher)",
         calls_script(kBlockCalls, "await window.talvaneShell.invoke('capture_heartbeat', {sessionId: 'x', frame: true});"),
         {}},
        {"the same command fetched without the page interface", calls_script(kBlockCalls, command_without_interface()), {}},
        {"baseline: the same POST to a bare scheme (CORS)", calls_script(kBlockCalls, kRawCommandShaped), {}},
    };
    for (int turn = 0; turn < turns; ++turn) {
        std::vector<double> gaps[3];
        for (int block = 0; block < kBlocks; ++block) {
            for (int i = 0; i < 3; ++i) {
                const int kind = (block + turn + i) % 3;
                g_arrivals.clear();
                (void)run_figures(view, kinds[kind].script);
                std::vector<double> taken = take_gaps();
                gaps[kind].insert(gaps[kind].end(), taken.begin(), taken.end());
            }
        }
        for (int kind = 0; kind < 3; ++kind) {
            const Stats stats = stats_of(gaps[kind]);
            kinds[kind].medians.push_back(stats.median);
            std::printf("%-52s median %7.3f ms  p99 %7.3f ms  (%d calls)\n", kinds[kind].name, stats.median, stats.p99,
                        kBlocks * kBlockCalls);
        }
    }
    const std::vector<double>& command = kinds[0].medians;
    const std::vector<double>& without_interface = kinds[1].medians;
    const std::vector<double>& bare = kinds[2].medians;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < command.size(); ++i) ratios.push_back(bare[i] > 0 ? command[i] / bare[i] : 0);
    std::printf("command against bare POST, %d turns: median %.3f ms against %.3f ms, ratio %.2fx (turns %.2f-%.2fx)\n",
                turns, median_of(command), median_of(bare), median_of(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("the same command without the page interface: median %.3f ms, ratio %.2fx to the bare POST\n",
                median_of(without_interface), median_of(without_interface) / median_of(bare));
}

void run_bench(shell::RunningApp& app, WindowHandle& window) {
    WebKitWebView* view = nullptr;
    (void)window.with_webview([&view](NativeWebView& native) { view = native.view(); });
    if (g_only_limits) {
        run_limits(view);
        std::fflush(stdout);
        app.exit(0);
        return;
    }
    if (g_only_round_trips) {
        load_page(view, kLocalPage);
        command_against_bare_scheme(view, g_turns);
        std::fflush(stdout);
        app.exit(0);
        return;
    }

    // Bare WebKit: evaluate_javascript round trips from native code.
    load_page(view, kLocalPage);
    {
        std::vector<double> samples;
        for (int i = 0; i < 10000; ++i) {
            bool done = false;
            const auto start = std::chrono::steady_clock::now();
            webkit_web_view_evaluate_javascript(
                view, "1", -1, nullptr, nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                    if (value != nullptr) g_object_unref(value);
                    *static_cast<bool*>(data) = true;
                },
                &done);
            pump_until([&] { return done; });
            samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        print_stats("baseline: evaluate_javascript round trip", stats_of(samples), samples.size());
    }

    // The command channel.
    print_round_trips("command round trip plugin:window|is_maximized",
                      run_figures(view, round_trips("plugin:window|is_maximized", "{}")), false);
    command_against_bare_scheme(view, 2);
    g_message_bytes = 150 * 1000;
    g_message_count = 1000;
    print_throughput("channel: 1,000 binary messages of 150 KB",
                     run_figures(view, channel_script(g_message_count.load())));
    g_message_bytes = 2 * 1000 * 1000;
    g_message_count = 100;
    print_throughput("channel: 100 binary messages of 2 MB",
                     run_figures(view, channel_script(g_message_count.load())));

    // Bare WebKit: raw custom-scheme fetches, same-origin page of the bench scheme.
    load_page(view, kBenchPage);
    g_arrivals.clear();
    print_round_trips("baseline: raw scheme fetch, 2-byte answer", run_figures(view, kRawSmall), true);
    g_message_bytes = 150 * 1000;
    print_throughput("baseline: raw scheme fetch 150 KB, sequential",
                     run_figures(view, raw_big_script(1000, 1)));
    print_throughput("baseline: raw scheme fetch 150 KB, 4 in flight",
                     run_figures(view, raw_big_script(1000, 4)));
    g_message_bytes = 2 * 1000 * 1000;
    print_throughput("baseline: raw scheme fetch 2 MB, 4 in flight",
                     run_figures(view, raw_big_script(100, 4)));
    std::fflush(stdout);
    app.exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    g_only_limits = argc > 1 && std::strcmp(argv[1], "limits") == 0;
    g_only_round_trips = argc > 1 && std::strcmp(argv[1], "round-trip") == 0;
    if (g_only_round_trips && argc > 2) g_turns = std::max(1, std::atoi(argv[2]));
    Result<context::AppContext> built = context::build_app_context(context::AssetTable{});
    if (!built) {
        std::fprintf(stderr, "no context: %s\n", built.error().c_str());
        return 1;
    }
    context::AppContext app_context = std::move(built).value();
    app_context.settings.identifier = "net.embersole.mevoke.bench.commands";

    AppBuilder builder;
    builder.invoke_handler([](const bridge::CommandServices& services) -> bridge::CommandHandler {
        CommandBodies bodies;
        bodies.set<"install_desktop_update">([](WindowRef, ChannelRef channel) -> PageAnswer {
            const std::vector<std::uint8_t> message(g_message_bytes.load(), 0x5a);
            const int count = g_message_count.load();
            for (int i = 0; i < count; ++i) {
                if (!channel->send_bytes(message)) return ErrorAnswer{"the page went away"};
            }
            return JsonAnswer{nullptr};
        });
        bodies.set<"capture_heartbeat">([](WindowRef, std::string, bool) -> PageAnswer {
            note_arrival();
            return JsonAnswer{nullptr};
        });
        auto dispatcher = std::make_shared<PageCommandDispatcher>(std::move(bodies), services.runtime);
        return [dispatcher](PageCall& call) { return dispatcher->dispatch_page_command(std::move(call)); };
    });
    std::shared_ptr<WindowHandle> window;
    std::optional<shell::RunningApp> handle;
    builder.setup([&](shell::RunningApp& app) -> Status {
        handle = app;
        bridge::WindowSpec window_spec;
        window_spec.settings = app.context().settings.windows.front();
        window_spec.settings.url = "about:blank";
        Result<std::shared_ptr<WindowHandle>> built_window = app.build_window(std::move(window_spec));
        if (!built_window) return make_error(built_window.error());
        window = *built_window;
        (void)window->with_webview([](NativeWebView& native) {
            WebKitWebContext* context = webkit_web_view_get_context(native.view());
            webkit_web_context_register_uri_scheme(context, kBenchScheme, serve_bench, nullptr, nullptr);
            // As the command scheme is registered, so that the program's page may call it.
            WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
            webkit_security_manager_register_uri_scheme_as_secure(security, kBenchScheme);
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBenchScheme);
        });
        g_idle_add(
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                delete static_cast<std::function<void()>*>(data);
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>([&] { run_bench(*handle, *window); }));
        return Status::success();
    });
    Result<int> ran = std::move(builder).run(std::move(app_context));
    window.reset();
    if (!ran) {
        std::fprintf(stderr, "%s\n", ran.error().c_str());
        return 1;
    }
    return *ran;
}
