#include "shell/event_loop.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "base/callback_boundary.h"
#include "glib/event_loop_affinity.h"
#include "shell/event_loop_control.h"

namespace talvane::shell {
namespace {

struct LoopState {
    std::mutex mutex;
    bool open = false;
    std::thread::id thread;
};

LoopState& loop_state() {
    static LoopState state;
    return state;
}

using Task = std::function<void()>;

// Runs on the loop thread; GLib owns the task through the destroy notify below.
gboolean run_task(gpointer data) {
    auto* task = static_cast<Task*>(data);
    {
        LoopState& state = loop_state();
        std::lock_guard lock(state.mutex);
        if (!state.open) {
            return G_SOURCE_REMOVE;
        }
    }
    // No exception may cross into GLib; the task's own failure handling has already run.
    run_at_callback_boundary("event-loop task", [&] {
        (*task)();
    });
    return G_SOURCE_REMOVE;
}

void destroy_task(gpointer data) { delete static_cast<Task*>(data); }

// Hands `task` to the loop's context on `source` (a new reference, which this takes).
void attach_task(GSource* source, Task task) {
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_task, new Task(std::move(task)), destroy_task);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace

bool is_event_loop_thread() {
    LoopState& state = loop_state();
    std::lock_guard lock(state.mutex);
    return state.open && state.thread == std::this_thread::get_id();
}

Status run_on_event_loop(std::function<void()> task) {
    if (is_event_loop_thread()) {
        run_at_callback_boundary("event-loop task", [&] {
            task();
        });
        return Status::success();
    }
    LoopState& state = loop_state();
    std::lock_guard lock(state.mutex);
    if (!state.open) {
        return make_error("the event loop is not running");
    }
    // Always queue (never g_main_context_invoke, which would run the task on this thread whenever
    // it happens to acquire the context). Sources of one priority run in order of attachment.
    attach_task(g_idle_source_new(), std::move(task));
    return Status::success();
}

Status run_on_event_loop_after(std::chrono::milliseconds delay, std::function<void()> task) {
    LoopState& state = loop_state();
    std::lock_guard lock(state.mutex);
    if (!state.open) {
        return make_error("the event loop is not running");
    }
    attach_task(g_timeout_source_new(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0))),
                std::move(task));
    return Status::success();
}

namespace detail {

void open_event_loop() {
    LoopState& state = loop_state();
    std::lock_guard lock(state.mutex);
    state.open = true;
    state.thread = std::this_thread::get_id();
    glib::record_event_loop_thread();
}

void close_event_loop() {
    LoopState& state = loop_state();
    std::lock_guard lock(state.mutex);
    state.open = false;
    glib::forget_event_loop_thread();
}

}  // namespace detail
}  // namespace talvane::shell
