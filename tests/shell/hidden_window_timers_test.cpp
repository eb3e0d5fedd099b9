// Page timers of a hidden window: with the hidden-page settings that start-up gives `main`, a
// setInterval of 100 ms keeps close to its full rate while the window is hidden; without them
// WebKit throttles it (which shows that the window really was hidden). Runs a real shell with a
// real web process; needs an X display (tests/support/x11-session).

#include <gtest/gtest.h>

#include <glib.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "../support/webkit_page.h"
#include "context/app_context.h"
#include "main/setup.h"
#include "shell/app_builder.h"
#include "shell/native_webview.h"
#include "shell/running_app.h"
#include "shell/window_handle.h"

namespace talvane::shell {
namespace {

constexpr guint kHiddenMilliseconds = 3000;
constexpr int kFullRateTicks = static_cast<int>(kHiddenMilliseconds / 100);

constexpr const char* kCountingPage =
    "data:text/html,<!doctype html><title>timers</title><body>counting"
    "<script>window.ticks=0;setInterval(function(){window.ticks++},100)</script></body>";

struct TimerRun {
    std::shared_ptr<WindowHandle> window;
    std::optional<RunningApp> app;
    int ticks = -1;
    std::string failure;
};

// Runs on the loop thread: reads window.ticks, then ends the application.
void read_ticks_and_exit(TimerRun& run) {
    (void)run.window->show();
    Status handed = run.window->with_webview([&run](NativeWebView& webview) {
        const std::string ticks = test_support::run_in_page(webview.view(), "return window.ticks");
        if (!ticks.empty() && ticks.find_first_not_of("0123456789") == std::string::npos) {
            run.ticks = std::stoi(ticks);
        } else {
            run.failure = "window.ticks: " + ticks;
        }
        run.app->exit(0);
    });
    if (!handed) {
        run.failure = handed.error();
        run.app->exit(1);
    }
}

// Opens the counting page, lets it settle, hides the window for three seconds and counts.
TimerRun count_ticks_while_hidden(bridge::HiddenPageActivity activity) {
    Result<context::AppContext> built = context::build_app_context(context::AssetTable{});
    EXPECT_TRUE(built.ok());
    context::AppContext app_context = std::move(built).value();
    app_context.settings.identifier = "net.embersole.mevoke.tests.timers";
    app_context.page_scripts.clear();

    TimerRun run;
    AppBuilder builder;
    builder.setup([&run, activity](RunningApp& app) -> Status {
        run.app = app;
        bridge::WindowSpec window_spec;
        window_spec.settings = app.context().settings.windows.front();
        window_spec.settings.label = "timers";
        window_spec.settings.url = kCountingPage;
        window_spec.settings.width = 400;
        window_spec.settings.height = 300;
        window_spec.hidden_page = activity;
        Result<std::shared_ptr<WindowHandle>> window = app.build_window(std::move(window_spec));
        if (!window) {
            return make_error(window.error());
        }
        run.window = *window;
        // Give the page time to load, then restart the count and hide.
        g_timeout_add(2000, [](gpointer data) -> gboolean {
            auto& run = *static_cast<TimerRun*>(data);
            (void)run.window->eval("window.ticks = 0");
            (void)run.window->hide();
            g_timeout_add(kHiddenMilliseconds, [](gpointer data) -> gboolean {
                read_ticks_and_exit(*static_cast<TimerRun*>(data));
                return G_SOURCE_REMOVE;
            }, data);
            return G_SOURCE_REMOVE;
        }, &run);
        return Status::success();
    });
    Result<int> ran = std::move(builder).run(std::move(app_context));
    EXPECT_TRUE(ran.ok()) << (ran.ok() ? "" : ran.error());
    run.window.reset();
    run.app.reset();
    return run;
}

TEST(HiddenWindowTimers, keep_close_to_full_rate_with_the_main_window_settings) {
    TimerRun run = count_ticks_while_hidden(app::kMainHiddenPageActivity);
    ASSERT_EQ(run.failure, "");
    RecordProperty("ticks_while_hidden", run.ticks);
    // Full rate is 30 ticks; WebKit's hidden-page throttling allows about 3.
    EXPECT_GE(run.ticks, kFullRateTicks * 2 / 3) << "ticks while hidden: " << run.ticks;
}

TEST(HiddenWindowTimers, are_throttled_by_webkit_without_those_settings) {
    TimerRun run = count_ticks_while_hidden(bridge::HiddenPageActivity{});
    ASSERT_EQ(run.failure, "");
    RecordProperty("ticks_while_hidden", run.ticks);
    EXPECT_LT(run.ticks, kFullRateTicks / 3) << "ticks while hidden: " << run.ticks;
}

}  // namespace
}  // namespace talvane::shell
