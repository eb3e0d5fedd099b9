#include "main/page_process_watch.h"

#include <chrono>
#include <memory>
#include <optional>

#include "main/gtk_app_shell.h"
#include "policy/page_hang_watch.h"
#include "policy/page_process_recovery.h"
#include "policy/webview_hooks.h"
#include "shell/event_loop.h"
#include "shell/running_app.h"
#include "shell/window_handle.h"
#include "url/url.h"

namespace talvane::app {

namespace {

constexpr std::string_view kWatchFailurePrefix = "Could not watch the page's web process: ";

policy::PageHangWatch::Clock::time_point steady_now() { return std::chrono::steady_clock::now(); }

// Asks the watch again after `delay`, and again as long as it answers that it is early.
void check_hang_after(std::shared_ptr<policy::PageHangWatch> watch, policy::PageHangWatch::Clock::duration delay) {
    // Rounded up: a check a little early would only be put off again.
    const auto delay_ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    // Fails only once the loop has ended, when nothing is left to watch.
    (void)shell::run_on_event_loop_after(delay_ms, [watch] {
        if (std::optional<policy::PageHangWatch::Clock::duration> again = watch->check_hang()) {
            check_hang_after(watch, *again);
        }
    });
}

}  // namespace

void watch_page_process(shell::WindowHandle& window, const std::string& launcher_url) {
    const policy::MainWebViewPolicy policy = policy::main_webview_policy(std::make_shared<GtkAppShell>(window.running_app()));
    std::optional<url::Url> launcher = url::Url::parse(launcher_url);
    if (!launcher) {
        policy.host->write_error_line(std::string(kWatchFailurePrefix) + "the launcher URL does not parse");
        return;
    }
    auto recovery = std::make_shared<policy::PageProcessRecovery>(std::move(*launcher), policy.host, steady_now);
    // The window is looked up when its process is to end: the hooks live in the window, and a
    // handle of their own would keep it alive for good.
    auto hang = std::make_shared<policy::PageHangWatch>(
        policy::kPageHangBound, policy.host,
        [app = window.running_app(), label = window.label()]() -> Status {
            std::shared_ptr<shell::WindowHandle> target = app.get_webview_window(label);
            if (!target) {
                return make_error("the window " + label + " does not exist");
            }
            return target->terminate_web_process();
        },
        steady_now);
    Status watched = window.set_web_process_terminated_hook([recovery, hang](const std::string& reason) {
        recovery->handle_web_process_terminated(hang->termination_reason(reason));
    });
    if (watched) {
        watched = window.set_web_process_responsiveness_hook([hang](bool responsive) {
            if (std::optional<policy::PageHangWatch::Clock::duration> check_in = hang->handle_responsiveness(responsive)) {
                check_hang_after(hang, *check_in);
            }
        });
    }
    if (!watched) {
        policy.host->write_error_line(std::string(kWatchFailurePrefix) + watched.error());
    }
}

}  // namespace talvane::app
