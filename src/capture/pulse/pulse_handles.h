#pragma once
// Owners of PulseAudio handles: a reference-counting wrapper for pa_context and pa_stream, and
// unique_ptr for pa_operation and pa_threaded_mainloop. Only the PulseAudio adapter includes this.

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <memory>

namespace talvane::capture::pulse {

// Holds one reference; adopts the reference a pa_*_new gave.
template <typename T, T* (*Ref)(T*), void (*Unref)(T*)>
class PulseRef {
public:
    PulseRef() = default;
    explicit PulseRef(T* adopted) : m_handle(adopted) {}
    ~PulseRef() { reset(); }
    PulseRef(const PulseRef&) = delete;
    PulseRef& operator=(const PulseRef&) = delete;
    // Moves on purpose: the handles live in containers.
    PulseRef(PulseRef&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    PulseRef& operator=(PulseRef&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = other.m_handle;
            other.m_handle = nullptr;
        }
        return *this;
    }

    T* get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    void reset() {
        if (m_handle != nullptr) {
            Unref(m_handle);
            m_handle = nullptr;
        }
    }

private:
    T* m_handle = nullptr;
};

using ContextRef = PulseRef<pa_context, pa_context_ref, pa_context_unref>;
using StreamRef = PulseRef<pa_stream, pa_stream_ref, pa_stream_unref>;

struct OperationDeleter {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
using Operation = std::unique_ptr<pa_operation, OperationDeleter>;

// Stops the loop's thread (a no-op when it never ran) and frees it.
struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* loop) const {
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }
};
using Mainloop = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;

// Holds the loop's lock for a scope. Never on the loop's own thread (callbacks already hold it).
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

}  // namespace talvane::capture::pulse
