#pragma once
// The updater's services for the running program: libcurl for HTTP, posix_spawn for the
// installer, the shell's clean-up before the process ends, and the process's own exit.

#include <functional>

#include "updates/updater_platform.h"

namespace talvane::app {

// `before_exit`: the shell's clean-up, run on the install's task thread after the installer has
// been written and before it starts. The exit flushes standard output and error and ends the
// process at once with the code, from that thread, without waiting for the event loop. The
// services' operations are updates::process_update_operations().
[[nodiscard]] updates::UpdaterServices system_updater_services(std::function<void()> before_exit);

}  // namespace talvane::app
