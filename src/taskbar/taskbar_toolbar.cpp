#include "taskbar/taskbar_toolbar.h"

#include <cstdio>
#include <string>
#include <utility>

#include "taskbar/voice_toolbar.h"

namespace talvane::taskbar {

Status attach_voice_toolbar(TaskbarHost& host, std::shared_ptr<bridge::AppShell> app, bridge::ShellWindow& window) {
    Result<std::unique_ptr<Taskbar>> taskbar = host.open_taskbar(window);
    if (!taskbar) {
        return make_error(taskbar.error());
    }
    auto toolbar = std::make_unique<VoiceToolbar>(std::move(app), std::move(*taskbar));
    // Still valid after the hand-over: only WindowDestroyed releases the toolbar, and that message
    // cannot arrive on this thread before this function returns.
    VoiceToolbar* installed = toolbar.get();
    if (!host.install_voice_toolbar(window, std::move(toolbar))) {
        return make_error(std::string(kCouldNotAttach));
    }
    // Fails while the window has no taskbar entry yet; DockEntryCreated then adds the buttons.
    (void)installed->update_voice_buttons();
    return Status::success();
}

void report_taskbar_toolbar(TaskbarHost& host, std::shared_ptr<bridge::AppShell> app, bridge::ShellWindow& window) {
    if (Status attached = attach_voice_toolbar(host, std::move(app), window); !attached) {
        std::fprintf(stderr, "%.*s%s\n", static_cast<int>(kToolbarUnavailablePrefix.size()),
                     kToolbarUnavailablePrefix.data(), attached.error().c_str());
        std::fflush(stderr);
    }
}

}  // namespace talvane::taskbar
