#include "shell/app_builder.h"

#include <cassert>

#include "shell/app_core.h"

namespace talvane::shell {

AppBuilder& AppBuilder::plugin(SelfUpdaterPlugin plugin) {
    m_parts.updater = plugin;
    return *this;
}

AppBuilder& AppBuilder::plugin(ToastPlugin plugin) {
    m_parts.toast = plugin;
    return *this;
}

AppBuilder& AppBuilder::plugin(SingleInstancePlugin plugin) {
    m_parts.single_instance = std::move(plugin);
    return *this;
}

void AppBuilder::add_state(std::type_index type, std::shared_ptr<void> state) {
    const bool added = m_parts.states.emplace(type, std::move(state)).second;
    assert(added && "a state type is registered once");
    (void)added;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandlerFactory factory) {
    m_parts.command_handler = std::move(factory);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventListener listener) {
    m_parts.window_listener = std::move(listener);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupRoutine routine) {
    m_parts.setup = std::move(routine);
    return *this;
}

AppBuilder& AppBuilder::on_termination_signal(TerminationSignalHandler handler) {
    m_parts.termination_signal = std::move(handler);
    return *this;
}

Result<int> AppBuilder::run(context::AppContext context) && {
    auto core = std::make_shared<detail::AppCore>(std::move(m_parts), std::move(context));
    return core->run();
}

}  // namespace talvane::shell
