/*
 * Collects the program's callbacks into Parts through chainable setters, each replacing any
 * earlier value. Calling run on an rvalue builder hands them to a shared AppCore.
 */
#include "shell/app_builder.h"

#include "shell/app_core.h"
#include "shell/termination_signals.h"

namespace talvane::shell {

void hold_termination_signals() { detail::remember_early_termination_signals(); }

AppBuilder& AppBuilder::on_second_instance(bridge::SecondInstanceHandler handler) {
    m_parts.second_instance = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(bridge::CommandHandlerFactory factory) {
    m_parts.command_handler = std::move(factory);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(bridge::WindowEventListener listener) {
    m_parts.window_listener = std::move(listener);
    return *this;
}

AppBuilder& AppBuilder::setup(bridge::SetupRoutine routine) {
    m_parts.setup = std::move(routine);
    return *this;
}

AppBuilder& AppBuilder::on_termination_signal(bridge::TerminationSignalHandler handler) {
    m_parts.termination_signal = std::move(handler);
    return *this;
}

Result<int> AppBuilder::run(context::AppContext context) && {
    // Made shared because AppCore takes weak and shared references to itself for its signal
    // handler and exit requests. The parts are moved out, so the builder is spent.
    auto core = std::make_shared<detail::AppCore>(std::move(m_parts), std::move(context));
    return core->run();
}

}  // namespace talvane::shell
