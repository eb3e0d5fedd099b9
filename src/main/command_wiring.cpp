#include "main/command_wiring.h"

#include <chrono>
#include <cstdio>

#include "base/failure_line_throttle.h"
#include "capture/capture_commands.h"
#include "capture/capture_context.h"
#include "capture/capture_sessions.h"
#include "capture/pulse/pulse_audio_layer.h"
#include "capture/turbojpeg/turbojpeg_encoder.h"
#include "capture/x11/x11_capture.h"
#include "capture/x11/x11_source_enumerator.h"
#include "main/process_updater_app.h"
#include "main/system_updater.h"
#include "notifications/fdo/process_toast_facility.h"
#include "notifications/notification_request.h"
#include "policy/external_link.h"
#include "policy/gio/gio_default_handler.h"
#include "shell/event_loop.h"
#include "taskbar/linux/dock_host_instance.h"
#include "taskbar/linux/shell_event_loop.h"
#include "taskbar/voice_state.h"
#include "updates/update_commands.h"

namespace talvane::app {

// One section a feature, each filling only its own entries; a body that is not installed answers
// that its command is not available.
CommandBodies make_command_bodies(const context::AppContext& context) {
    CommandBodies bodies;

    // --- links: open_external_link ------------------------------------------------------------
    bodies.set<"open_external_link">(policy::make_open_external_link_body(std::make_shared<policy::gio::GioDefaultHandler>()));

    // --- capture: list_capture_sources, capture_source_thumbnail, start_native_capture,
    //     capture_heartbeat, stop_native_capture ------------------------------------------------
    {
        // The adapters live for the process and are never destroyed: detached capture threads may
        // still use them while the process exits.
        static auto& capture_sources = *new capture::x11::X11SourceEnumerator();
        static auto& capture_layer = *new capture::x11::X11CaptureLayer();
        static auto& capture_encoder = *new capture::turbojpeg::TurboJpegEncoder();
        capture::install_capture_commands(
            bodies, capture::process_capture_context(capture_sources, capture_layer, capture_encoder,
                                                     &capture::pulse::pulse_audio_layer()));
    }

    // --- voice: set_voice_controls ------------------------------------------------------------
    bodies.set<"set_voice_controls">([loop = std::make_shared<taskbar::linux_os::ShellEventLoop>()](
                                         WindowRef window, VoiceControls controls) -> PageAnswer {
        return taskbar::set_voice_controls(*loop, taskbar::linux_os::dock_taskbar_host(), std::move(window),
                                           controls);
    });

    // --- notifications: show_desktop_notification ---------------------------------------------
    // The process's one toast facility, which start-up's activation listener also hears. A burst
    // of failures (a thousand toasts to a frozen server) writes its first line and then a count a
    // second.
    auto show_failures = FailureLineThrottle::create(
        {notifications::kShowFailureSummaryPrefix, notifications::kShowFailureSummarySuffix}, std::chrono::seconds(1),
        [](FailureLineThrottle::Clock::duration delay, std::function<void()> flush) {
            // Fails only once the loop has ended, when no failure is reported any more.
            (void)shell::run_on_event_loop_after(std::chrono::duration_cast<std::chrono::milliseconds>(delay),
                                                 std::move(flush));
        },
        [](std::string_view line) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
            std::fflush(stderr);
        });
    bodies.set<"show_desktop_notification">([show_failures](WindowRef window, Alert alert, AnswerLater answer) {
        notifications::show_desktop_notification(notifications::fdo::process_toast_facility(), *window, alert,
                                                 std::move(answer),
                                                 [show_failures](std::string_view line) { show_failures->report(line); });
    });

    // --- updates: check_desktop_update, install_desktop_update ---------------------------------
    // The updater reads the configuration and the program's own arguments. Once the installer has
    // been written, before it starts: end every share and flush what the program has written; the
    // process then exits 0 from the install's task thread.
    updates::add_update_bodies(bodies, make_process_updater_app(context),
                               std::make_shared<const updates::UpdaterServices>(system_updater_services([] {
                                   capture::stop_all_capture_sessions();
                                   std::fflush(nullptr);
                               })));

    return bodies;
}

}  // namespace talvane::app
