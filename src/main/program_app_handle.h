#pragma once
// The program's application handle, the one the dispatcher hands to command bodies. The shell's
// handle knows nothing of the features; this one carries what they read of the application: the
// built-in configuration and the program's own arguments (for the self-updater).
//
// Made once on the main thread when the shell's runtime starts; read-only afterwards, so any thread
// may use it. Lives as long as the command handler that holds it.

#include <memory>
#include <string>
#include <vector>

#include "bridge/shell_types.h"
#include "context/app_context.h"
#include "updates/updater_platform.h"

namespace talvane::app {

class ProgramAppHandle final : public updates::UpdaterApp {
public:
    // `context` is the shell's, which outlives its command handler.
    ProgramAppHandle(const context::AppContext& context, std::vector<std::string> arguments)
        : m_context(context), m_arguments(std::move(arguments)) {}
    ProgramAppHandle(const ProgramAppHandle&) = delete;
    ProgramAppHandle& operator=(const ProgramAppHandle&) = delete;

    const context::AppContext& app_context() const override { return m_context; }
    std::vector<std::string> program_arguments() const override { return m_arguments; }

private:
    const context::AppContext& m_context;
    const std::vector<std::string> m_arguments;
};

// The handle for this process: the shell's configuration and the arguments read from the system.
[[nodiscard]] std::shared_ptr<ProgramAppHandle> make_program_app_handle(const shell::CommandServices& services);

}  // namespace talvane::app
