// The entry routine: assembles the application on the shell, builds the configuration on the
// start-up thread and hands the process to the shell's event loop.

#include <cstdio>
#include <memory>
#include <optional>

#include "bridge/dispatch_page_command.h"
#include "bridge/window_tray.h"
#include "context/app_context.h"
#include "main/command_wiring.h"
#include "main/gtk_app_shell.h"
#include "main/setup.h"
#include "main/startup_thread.h"
#include "shell/app_builder.h"

namespace {

using namespace talvane;

constexpr int kStartupFailureExitCode = 101;

void print_line(const char* prefix, const std::string& detail) {
    std::fprintf(stderr, "%s%s\n", prefix, detail.c_str());
    std::fflush(stderr);
}

}  // namespace

int main() {
    // A logout or Ctrl+C during start-up ends it the Quit way too, once the loop runs.
    shell::hold_termination_signals();
    shell::AppBuilder builder;
    // dispatch_page_command, made once the shell's runtime runs.
    builder.invoke_handler([](const bridge::CommandServices& services) -> bridge::CommandHandler {
        auto dispatcher =
            std::make_shared<PageCommandDispatcher>(app::make_command_bodies(services.context), services.runtime);
        return [dispatcher](PageCall& call) { return dispatcher->dispatch_page_command(std::move(call)); };
    });
    builder.on_second_instance(
        [](shell::RunningApp& handle, std::vector<std::string> arguments, std::string working_directory) {
            app::GtkAppShell app_shell(handle);
            app::on_second_instance(app_shell, std::move(arguments), std::move(working_directory));
        });
    builder.on_window_event([](shell::WindowHandle& window, bridge::WindowEvent& event) {
        app::GtkAppShell app_shell(window.running_app());
        app::ShellWindowEvent shell_event(event);
        bridge::hide_on_close(app_shell, window, shell_event);
    });
    // A desktop logout (SIGTERM), Ctrl+C (SIGINT) and a closed terminal (SIGHUP) take the tray's Quit.
    builder.on_termination_signal([](shell::RunningApp& handle) {
        app::GtkAppShell app_shell(handle);
        bridge::handle_tray_menu_event(app_shell, std::string(bridge::kQuitItemId));
    });
    builder.setup([](shell::RunningApp& handle) { return app::setup_application(std::make_shared<app::GtkAppShell>(handle)); });

    // The launcher files embedded into this build; the table is moved into the context.
    context::AssetTable assets = context::launcher_asset_table();
    std::optional<Result<context::AppContext>> built;
    Status started = app::run_on_startup_thread(
        [&built, &assets] { built.emplace(context::build_app_context(std::move(assets))); });
    if (!started) {
        print_line("unable to create thread with 8MiB stack: ", started.error());
        return kStartupFailureExitCode;
    }
    if (!built || !built->ok()) {
        print_line("Failed to create the Talvane application context", "");
        return kStartupFailureExitCode;
    }

    Result<int> ran = std::move(builder).run(std::move(*built).value());
    if (!ran) {
        print_line("Could not start Talvane: ", ran.error());
        return kStartupFailureExitCode;
    }
    return *ran;
}
