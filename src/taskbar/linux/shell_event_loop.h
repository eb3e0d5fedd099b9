#pragma once
// set_voice_controls' EventLoop over the shell's run_on_event_loop. Header-only: only the wiring
// that links the shell includes it. Any thread.

#include <functional>
#include <utility>

#include "shell/event_loop.h"
#include "taskbar/voice_state.h"

namespace talvane::taskbar::linux_os {

class ShellEventLoop final : public EventLoop {
public:
    Status run_on_event_loop(std::function<void()> task) override { return shell::run_on_event_loop(std::move(task)); }
};

}  // namespace talvane::taskbar::linux_os
