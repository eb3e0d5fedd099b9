#include "main/program_app_handle.h"

#include "updates/linux/spawn_launcher.h"

namespace talvane::app {

std::shared_ptr<ProgramAppHandle> make_program_app_handle(const shell::CommandServices& services) {
    return std::make_shared<ProgramAppHandle>(services.context, updates::read_own_arguments());
}

}  // namespace talvane::app
