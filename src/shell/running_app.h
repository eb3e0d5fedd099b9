#pragma once
// The running application as the program sees it: its windows, its tray and its exit. Copies are
// cheap and refer to the same application.

#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "bridge/shell_types.h"
#include "context/app_context.h"

namespace talvane::shell {

namespace detail {
class AppCore;
}

class RunningApp {
public:
    explicit RunningApp(std::shared_ptr<detail::AppCore> core);

    // Any thread. Null when no window bears the label (yet).
    std::shared_ptr<WindowHandle> get_webview_window(std::string_view label) const;

    // Any thread. Ends the event loop; the shell then releases the tray icon and the windows and
    // the process exits with `code`. When the request cannot reach the loop, exits at once.
    void exit(int code) const;
    // The same, once `settled` answers true: the loop keeps running (polling it) until then, for
    // at most a few seconds, and each window's page runs what was sent to it before the end.
    void exit_when_settled(int code, std::function<bool()> settled) const;

    // Any thread; read-only for the life of the process.
    const context::AppContext& context() const;

    // Event-loop thread. The window is shown at once unless its settings say otherwise.
    Result<std::shared_ptr<WindowHandle>> build_window(bridge::WindowSpec window_spec) const;

    // Event-loop thread. The shell keeps the icon until the process ends.
    Status add_tray_icon(bridge::TrayIconOptions options) const;

private:
    std::shared_ptr<detail::AppCore> m_core;
};

}  // namespace talvane::shell
