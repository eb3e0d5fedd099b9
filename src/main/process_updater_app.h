#pragma once
// What the updater reads of this process: the built-in configuration and the program's own
// arguments, which an installer started by the update passes on to the updated program.
//
// Made once on the main thread when the shell's runtime starts; read-only afterwards, so any thread
// may use it. Lives as long as the update bodies that hold it.

#include <memory>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "updates/updater_platform.h"

namespace talvane::app {

class ProcessUpdaterApp final : public updates::UpdaterApp {
public:
    // `context` is the shell's, which outlives its command handler.
    ProcessUpdaterApp(const context::AppContext& context, std::vector<std::string> arguments)
        : m_context(context), m_arguments(std::move(arguments)) {}
    ProcessUpdaterApp(const ProcessUpdaterApp&) = delete;
    ProcessUpdaterApp& operator=(const ProcessUpdaterApp&) = delete;

    const context::AppContext& app_context() const override { return m_context; }
    std::vector<std::string> program_arguments() const override { return m_arguments; }

private:
    const context::AppContext& m_context;
    const std::vector<std::string> m_arguments;
};

// The updater's view of this process: the shell's configuration and the arguments read from the
// system.
[[nodiscard]] std::shared_ptr<ProcessUpdaterApp> make_process_updater_app(const context::AppContext& context);

}  // namespace talvane::app
