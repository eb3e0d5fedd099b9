#pragma once
// The two update commands of the page, check_desktop_update and install_desktop_update, and the
// caller check they share. Both run as tasks on the shell's runtime, possibly at the same time;
// the try-only lock of PendingUpdate lets one update operation run and refuses the others at once.

#include <memory>
#include <optional>
#include <string_view>

#include "bridge/command_bodies.h"
#include "bridge/page_command.h"
#include "updates/pending_update.h"
#include "updates/updater_platform.h"

namespace talvane::updates {

// Nothing when the call may go on: window `main` showing an official site or the launcher page.
// Otherwise the answer for the page. Any thread.
[[nodiscard]] std::optional<std::string_view> require_update_window(const CallingWindow& window);

// The command bodies. On a successful install `services.exit_process(0)` ends the process; when
// that returns (in tests) the answer is JSON null.
[[nodiscard]] PageAnswer check_desktop_update(const UpdaterApp& app, const WindowRef& window, PendingUpdate& pending,
                                              const UpdaterServices& services);
[[nodiscard]] PageAnswer install_desktop_update(const WindowRef& window, PendingUpdate& pending,
                                                const ChannelRef& on_progress, const UpdaterServices& services);

// Sets the two update bodies of the dispatcher's table to the bodies above, sharing one pending
// update between them.
void add_update_bodies(CommandBodies& bodies, std::shared_ptr<const UpdaterApp> app,
                       std::shared_ptr<const UpdaterServices> services);

}  // namespace talvane::updates
