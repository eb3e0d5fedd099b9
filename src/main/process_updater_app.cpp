#include "main/process_updater_app.h"

#include "updates/linux/spawn_launcher.h"

namespace talvane::app {

std::shared_ptr<ProcessUpdaterApp> make_process_updater_app(const context::AppContext& context) {
    return std::make_shared<ProcessUpdaterApp>(context, updates::linux_os::read_own_arguments());
}

}  // namespace talvane::app
