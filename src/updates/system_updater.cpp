#include "updates/system_updater.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "updates/curl/curl_transport.h"
#include "updates/linux/spawn_launcher.h"

namespace talvane::updates {
namespace {

// Never destroyed: a task thread may still ask it while the process exits.
const std::shared_ptr<UpdateOperations>& process_operations() {
    static const auto* operations = new std::shared_ptr<UpdateOperations>(std::make_shared<UpdateOperations>());
    return *operations;
}

}  // namespace

UpdateOperations& process_update_operations() { return *process_operations(); }

UpdaterServices system_updater_services(std::function<void()> before_exit) {
    return UpdaterServices{
        .transport = std::make_shared<curl::CurlTransport>(),
        .launcher = std::make_shared<linux_os::SpawnLauncher>(),
        .operations = process_operations(),
        .before_exit = std::move(before_exit),
        .exit_process =
            [](int code) {
                std::fflush(nullptr);
                std::_Exit(code);
            },
        .write_error_line =
            [](std::string_view line) {
                const std::string text = std::string(line) + "\n";
                std::fwrite(text.data(), 1, text.size(), stderr);
                std::fflush(stderr);
            },
    };
}

}  // namespace talvane::updates
