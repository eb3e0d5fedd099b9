#include "main/startup_thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>

#include "base/callback_boundary.h"

namespace talvane::app {
namespace {

struct AttrOwner {
    pthread_attr_t attr;
    bool initialised = false;
    ~AttrOwner() {
        if (initialised) {
            pthread_attr_destroy(&attr);
        }
    }
};

void* thread_main(void* data) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
    pthread_setname_np(pthread_self(), std::string(kStartupThreadName).c_str());
    // The work reports its own failures through what it captured; anything else is logged here.
    run_at_callback_boundary(kStartupThreadName, [&] { (*work)(); });
    return nullptr;
}

Status system_error(int code) { return make_error(std::strerror(code)); }

}  // namespace

Status run_on_startup_thread(std::function<void()> work) {
    AttrOwner attributes;
    if (int failed = pthread_attr_init(&attributes.attr); failed != 0) {
        return system_error(failed);
    }
    attributes.initialised = true;
    if (int failed = pthread_attr_setstacksize(&attributes.attr, kStartupStackBytes); failed != 0) {
        return system_error(failed);
    }
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    pthread_t thread;
    if (int failed = pthread_create(&thread, &attributes.attr, thread_main, owned.get()); failed != 0) {
        return system_error(failed);
    }
    owned.release();  // the thread owns it now
    pthread_join(thread, nullptr);
    return Status::success();
}

}  // namespace talvane::app
