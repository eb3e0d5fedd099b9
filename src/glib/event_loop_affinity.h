#pragma once
// Which thread runs the GLib main loop, and a check that a method whose contract says "event-loop
// thread" is called there, as a sequence checker does. The shell records its thread when its loop
// opens and forgets it when the loop has ended; before and after, nothing is recorded and every
// thread passes (unit tests drive adapters with no loop of the shell's, and start-up and
// tear-down run on the main thread around the loop). The check is made where assert() is: in
// builds without NDEBUG (the debug and sanitizer presets); elsewhere it compiles to nothing.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <thread>

namespace talvane::glib {

inline std::atomic<std::thread::id>& event_loop_thread_record() noexcept {
    static std::atomic<std::thread::id> record;
    return record;
}

// The calling thread runs the loop from now on.
inline void record_event_loop_thread() noexcept { event_loop_thread_record().store(std::this_thread::get_id()); }

// The loop has ended.
inline void forget_event_loop_thread() noexcept { event_loop_thread_record().store(std::thread::id()); }

// Without NDEBUG: ends the process with a line naming the caller when a loop thread is recorded
// and this is another thread.
inline void assert_on_event_loop([[maybe_unused]] std::source_location caller = std::source_location::current()) noexcept {
#ifndef NDEBUG
    const std::thread::id loop = event_loop_thread_record().load();
    if (loop != std::thread::id() && loop != std::this_thread::get_id()) {
        std::fprintf(stderr, "%s:%u: %s must run on the event-loop thread\n", caller.file_name(),
                     static_cast<unsigned>(caller.line()), caller.function_name());
        std::abort();
    }
#endif
}

}  // namespace talvane::glib
