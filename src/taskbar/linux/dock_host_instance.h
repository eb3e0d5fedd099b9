#pragma once
// The process's one dock host, shared by set_voice_controls and the setup step. Free of any
// toolkit header. Event-loop thread.

#include "taskbar/taskbar.h"

namespace talvane::taskbar::linux_os {

TaskbarHost& dock_taskbar_host();

}  // namespace talvane::taskbar::linux_os
