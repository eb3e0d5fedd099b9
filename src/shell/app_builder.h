#pragma once
// Assembles the application: the command handler, the second-instance handler, the window-event
// listener and the setup routine, then runs it. Main thread only.

#include <memory>

#include "base/result.h"
#include "bridge/shell_types.h"
#include "context/app_context.h"

namespace talvane::shell {

// First thing in main, before anything else runs: from then on SIGTERM, SIGINT and SIGHUP do not
// end the process where it stands. One that comes before the event loop runs is remembered and
// goes to the termination handler (AppBuilder::on_termination_signal) once the loop runs.
void hold_termination_signals();

class AppBuilder {
public:
    AppBuilder() = default;

    // Makes the application single-instance, keyed by the configuration's identifier: a second
    // launch hands its arguments to `handler` in the running process and exits 0. Without it every
    // launch runs on its own.
    AppBuilder& on_second_instance(bridge::SecondInstanceHandler handler);
    // The program's command handler, made by `factory` once the shell's runtime runs.
    AppBuilder& invoke_handler(bridge::CommandHandlerFactory factory);
    AppBuilder& on_window_event(bridge::WindowEventListener listener);
    AppBuilder& setup(bridge::SetupRoutine routine);
    // What SIGTERM, SIGINT and SIGHUP do, on the event-loop thread; without it they exit with 0.
    AppBuilder& on_termination_signal(bridge::TerminationSignalHandler handler);

    // Runs the application on this thread until it exits, and answers the exit code: the one
    // asked through RunningApp::exit, 0 in a second instance (after handing its arguments to the
    // running one), 101 when setup failed (after the shell's line on standard error). Fails when
    // the application cannot be built or run at all.
    Result<int> run(context::AppContext context) &&;

    struct Parts {
        bridge::SecondInstanceHandler second_instance;
        bridge::CommandHandlerFactory command_handler;
        bridge::WindowEventListener window_listener;
        bridge::SetupRoutine setup;
        bridge::TerminationSignalHandler termination_signal;
    };

private:
    Parts m_parts;
};

}  // namespace talvane::shell
