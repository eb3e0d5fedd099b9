#include "updates/system_updater.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "updates/curl/curl_transport.h"
#include "updates/linux/spawn_launcher.h"

namespace talvane::updates {

UpdaterServices system_updater_services(std::function<void()> before_exit) {
    return UpdaterServices{
        .transport = std::make_shared<CurlTransport>(),
        .launcher = std::make_shared<SpawnLauncher>(),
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
