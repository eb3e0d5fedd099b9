#pragma once
// Start-up of the running application: the setup routine the shell calls once the event loop is
// ready, and the single-instance hand-over. Platform-free.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/app_shell.h"

namespace talvane::app {

inline constexpr std::string_view kMissingTrayIcon = "Missing Talvane tray icon";
inline constexpr std::string_view kNoWindowEntry = "the configuration has no window entry";

// The additional process switches of `main`'s web view. This engine takes no process switches;
// what they ask for is said through its settings (hidden_page_activity_of).
inline constexpr std::string_view BROWSER_ARGUMENTS =
    "--disable-background-timer-throttling --disable-renderer-backgrounding";

// What web-view switches ask of a page while its window is hidden or in the background, in this
// engine's terms: --disable-background-timer-throttling keeps its timers at full rate,
// --disable-renderer-backgrounding keeps its renderer going. A switch this engine has no
// equivalent for does not compile.
consteval bridge::HiddenPageActivity hidden_page_activity_of(std::string_view switches) {
    bridge::HiddenPageActivity activity;
    while (!switches.empty()) {
        const std::size_t end = switches.find(' ');
        const std::string_view word = switches.substr(0, end);
        if (word == "--disable-background-timer-throttling") {
            activity.full_rate_timers = true;
        } else if (word == "--disable-renderer-backgrounding") {
            activity.running_animations = true;
        } else if (!word.empty()) {
            throw "a web-view switch this engine has no equivalent for";
        }
        switches = end == std::string_view::npos ? std::string_view() : switches.substr(end + 1);
    }
    return activity;
}

inline constexpr bridge::HiddenPageActivity kMainHiddenPageActivity = hidden_page_activity_of(BROWSER_ARGUMENTS);

// Builds the tray and the window `main`. Event-loop thread, once, before any window exists.
// Answers the first failing step's error; the shell then ends start-up.
Status setup_application(const std::shared_ptr<bridge::AppShell>& app);

// A second launch of the program: brings `main` forward; its arguments and working directory are
// not read. Event-loop thread.
void on_second_instance(bridge::AppShell& app, std::vector<std::string> arguments, std::string working_directory);

}  // namespace talvane::app
