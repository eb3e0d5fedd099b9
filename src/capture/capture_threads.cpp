#include "capture/capture_threads.h"

#include <pthread.h>

#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace talvane::capture {

void name_current_thread(std::string_view name) {
    constexpr std::size_t kLinuxNameBytes = 15;
    const std::string kept(name.substr(0, kLinuxNameBytes));
    (void)pthread_setname_np(pthread_self(), kept.c_str());
}

bool spawn_detached_thread(std::string_view name, std::function<void()> body) {
    try {
        std::thread thread([name = std::string(name), body = std::move(body)] {
            name_current_thread(name);
            body();
        });
        thread.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace talvane::capture
