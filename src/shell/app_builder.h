#pragma once
// Assembles the application: plugins, shared state, the command handler, the window-event
// listener and the setup routine, then runs it. Main thread only.

#include <map>
#include <memory>
#include <typeindex>

#include "base/result.h"
#include "bridge/shell_types.h"
#include "context/app_context.h"

namespace talvane::shell {

class AppBuilder {
public:
    AppBuilder() = default;

    AppBuilder& plugin(SelfUpdaterPlugin plugin);
    AppBuilder& plugin(ToastPlugin plugin);
    AppBuilder& plugin(SingleInstancePlugin plugin);

    // Registers shared state, one object per type (a second registration of a type is misuse).
    template <typename T>
    AppBuilder& manage(std::shared_ptr<T> state) {
        add_state(std::type_index(typeid(T)), std::move(state));
        return *this;
    }

    // The program's command handler, made by `factory` once the shell's runtime runs.
    AppBuilder& invoke_handler(CommandHandlerFactory factory);
    AppBuilder& on_window_event(WindowEventListener listener);
    AppBuilder& setup(SetupRoutine routine);
    // What SIGTERM, SIGINT and SIGHUP do, on the event-loop thread; without it they exit with 0.
    AppBuilder& on_termination_signal(TerminationSignalHandler handler);

    // Runs the application on this thread until it exits, and answers the exit code: the one
    // asked through AppHandle::exit, 0 in a second instance (after handing its arguments to the
    // running one), 101 when setup failed (after the shell's line on standard error). Fails when
    // the application cannot be built or run at all.
    Result<int> run(context::AppContext context) &&;

    struct Parts {
        std::optional<SelfUpdaterPlugin> updater;
        std::optional<ToastPlugin> toast;
        std::optional<SingleInstancePlugin> single_instance;
        std::map<std::type_index, std::shared_ptr<void>> states;
        CommandHandlerFactory command_handler;
        WindowEventListener window_listener;
        SetupRoutine setup;
        TerminationSignalHandler termination_signal;
    };

private:
    void add_state(std::type_index type, std::shared_ptr<void> state);
    Parts m_parts;
};

}  // namespace talvane::shell
