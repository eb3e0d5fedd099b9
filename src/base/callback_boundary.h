#pragma once
// Where C code calls back into the program (GLib signals and sources, D-Bus methods, PulseAudio,
// xcb and curl callbacks, the tray's handlers): no exception may unwind through C frames. The
// callback's body runs inside run_at_callback_boundary; what escapes it is written as one line to
// standard error, "<where>: <what was caught>", with `where` naming the callback, and the callback
// returns the value its C caller takes for a failure (FALSE, G_SOURCE_REMOVE, 0, ...).
// Any thread.

#include <cstdio>
#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

namespace talvane {

// Writes "<where>: <what>" for `failure` (not null) to standard error.
inline void report_escaped_exception(std::string_view where, std::exception_ptr failure) noexcept {
    const int length = static_cast<int>(where.size());
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%.*s: %s\n", length, where.data(), error.what());
    } catch (...) {
        std::fprintf(stderr, "%.*s: an exception of unknown type\n", length, where.data());
    }
    std::fflush(stderr);
}

// Runs `body` and returns what it returns; when it throws, reports what escaped under `where` and
// returns `on_failure`.
template <typename Body>
std::invoke_result_t<Body> run_at_callback_boundary(std::string_view where,
                                                    std::type_identity_t<std::invoke_result_t<Body>> on_failure,
                                                    Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        report_escaped_exception(where, std::current_exception());
        return on_failure;
    }
}

// The same for a body that returns nothing. True when it ran to its end.
template <typename Body>
    requires std::is_void_v<std::invoke_result_t<Body>>
bool run_at_callback_boundary(std::string_view where, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        report_escaped_exception(where, std::current_exception());
        return false;
    }
}

}  // namespace talvane
