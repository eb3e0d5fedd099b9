#include "main/system_updater.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "updates/curl/curl_transport.h"
#include "updates/linux/spawn_launcher.h"
#include "updates/process_update_operations.h"

namespace talvane::app {

updates::UpdaterServices system_updater_services(std::function<void()> before_exit) {
    return updates::UpdaterServices{
        .transport = std::make_shared<updates::curl::CurlTransport>(),
        .launcher = std::make_shared<updates::linux_os::SpawnLauncher>(),
        .operations = updates::process_update_operations(),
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

}  // namespace talvane::app
