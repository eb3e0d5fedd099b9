#include "main/page_process_watch.h"

#include <chrono>
#include <memory>
#include <optional>

#include "main/gtk_app_shell.h"
#include "policy/page_process_recovery.h"
#include "policy/webview_hooks.h"
#include "shell/window_handle.h"
#include "url/url.h"

namespace talvane::app {

namespace {
constexpr std::string_view kWatchFailurePrefix = "Could not watch the page's web process: ";
}  // namespace

void watch_page_process(shell::WindowHandle& window, const std::string& launcher_url) {
    const MainWebViewPolicy policy = main_webview_policy(std::make_shared<GtkAppShell>(window.running_app()));
    std::optional<url::Url> launcher = url::Url::parse(launcher_url);
    if (!launcher) {
        policy.host->write_error_line(std::string(kWatchFailurePrefix) + "the launcher URL does not parse");
        return;
    }
    auto recovery = std::make_shared<PageProcessRecovery>(std::move(*launcher), policy.host,
                                                          [] { return std::chrono::steady_clock::now(); });
    Status watched = window.set_web_process_terminated_hook(
        [recovery](const std::string& reason) { recovery->handle_web_process_terminated(reason); });
    if (!watched) {
        policy.host->write_error_line(std::string(kWatchFailurePrefix) + watched.error());
    }
}

}  // namespace talvane::app
