#include "main/command_wiring.h"

namespace talvane::app {

// One section a feature, each filling only its own entries; a body that is not installed answers
// that its command is not available.
CommandBodies make_command_bodies(const shell::CommandServices& services,
                                  const std::shared_ptr<updates::PendingUpdate>& pending_update) {
    CommandBodies bodies;
    (void)services;
    (void)pending_update;

    // --- links: open_external_link ------------------------------------------------------------

    // --- capture: list_capture_sources, capture_source_thumbnail, start_native_capture,
    //     capture_heartbeat, stop_native_capture ------------------------------------------------

    // --- voice: set_voice_controls ------------------------------------------------------------

    // --- notifications: show_desktop_notification ---------------------------------------------

    // --- updates: check_desktop_update, install_desktop_update ---------------------------------

    return bodies;
}

}  // namespace talvane::app
