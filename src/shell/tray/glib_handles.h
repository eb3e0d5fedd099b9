#pragma once
// Owners for the GLib handles the tray adapter holds. Every handle has one of these the moment
// it exists, so no error path forgets an unref. Not thread-safe beyond GLib's own ref counting.

#include <glib-object.h>
#include <glib.h>

#include <string>
#include <utility>

namespace talvane::shell::tray {

// Holds one reference of a ref-counted GLib type. Movable on purpose (owners live in members
// built by factories); never copied, so a second reference is always an explicit share().
template <typename T, auto Ref, auto Unref>
class GRef {
public:
    GRef() = default;
    // Takes over a reference the caller already owns (a *_new() result).
    static GRef adopt(T* ptr) { return GRef(ptr); }
    // Adds a reference of our own to a borrowed pointer.
    static GRef share(T* ptr) {
        if (ptr != nullptr) {
            Ref(ptr);
        }
        return GRef(ptr);
    }

    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    GRef(GRef&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    GRef& operator=(GRef&& other) noexcept {
        if (this != &other) {
            reset();
            m_ptr = std::exchange(other.m_ptr, nullptr);
        }
        return *this;
    }
    ~GRef() { reset(); }

    void reset() {
        if (T* old = std::exchange(m_ptr, nullptr)) {
            Unref(old);
        }
    }
    T* get() const noexcept { return m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

private:
    explicit GRef(T* ptr) : m_ptr(ptr) {}
    T* m_ptr = nullptr;
};

template <typename T>
using GObjectRef = GRef<T, g_object_ref, g_object_unref>;
using GVariantRef = GRef<GVariant, g_variant_ref_sink, g_variant_unref>;

// Receives a GError from a GLib call (pass out()) and frees it.
class GErrorOwner {
public:
    GErrorOwner() = default;
    GErrorOwner(const GErrorOwner&) = delete;
    GErrorOwner& operator=(const GErrorOwner&) = delete;
    ~GErrorOwner() {
        if (m_error != nullptr) {
            g_error_free(m_error);
        }
    }

    GError** out() noexcept { return &m_error; }
    const GError* get() const noexcept { return m_error; }
    explicit operator bool() const noexcept { return m_error != nullptr; }
    std::string message() const { return m_error != nullptr ? m_error->message : std::string(); }

private:
    GError* m_error = nullptr;
};

}  // namespace talvane::shell::tray
