#pragma once
// Owners for GLib, GObject and GIO handles. Every C handle the shell and the platform adapters
// receive is put into one of these the moment it exists, so no path can forget to release it.
// Only the shell and the platform adapters see this folder (cmake/Layers.cmake); logic does not.

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace talvane::glib {

// One reference of a ref-counted C type. Movable on purpose (owners are built by factories and
// moved into members); never copied, so a second reference is always an explicit share().
template <typename T, auto Ref, auto Unref>
class RefPtr {
public:
    RefPtr() = default;
    // Takes over a reference the caller owns (a *_new() result of a non-floating type).
    static RefPtr adopt(T* ptr) { return RefPtr(ptr); }
    // Adds a reference of our own to a borrowed pointer.
    static RefPtr share(T* ptr) {
        if (ptr != nullptr) {
            Ref(ptr);
        }
        return RefPtr(ptr);
    }

    RefPtr(const RefPtr&) = delete;
    RefPtr& operator=(const RefPtr&) = delete;
    RefPtr(RefPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    RefPtr& operator=(RefPtr&& other) noexcept {
        if (this != &other) {
            reset();
            m_ptr = std::exchange(other.m_ptr, nullptr);
        }
        return *this;
    }
    ~RefPtr() { reset(); }

    T* get() const noexcept { return m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }
    void reset() noexcept {
        if (T* ptr = std::exchange(m_ptr, nullptr)) {
            Unref(ptr);
        }
    }

private:
    explicit RefPtr(T* ptr) : m_ptr(ptr) {}
    T* m_ptr = nullptr;
};

inline void object_ref(gpointer object) { g_object_ref(object); }
inline void object_unref(gpointer object) { g_object_unref(object); }

template <typename T>
using GObjectPtr = RefPtr<T, object_ref, object_unref>;

// Takes ownership of a GObject that may be born floating (GtkWidget, GVariant-like): sinks the
// floating reference so the owner holds a real one.
template <typename T>
GObjectPtr<T> ref_sink(T* object) {
    g_object_ref_sink(object);
    return GObjectPtr<T>::adopt(object);
}

// share() sinks a floating variant (a g_variant_new_*() result) instead of adding a reference.
using GVariantPtr = RefPtr<GVariant, g_variant_ref_sink, g_variant_unref>;
using GDBusNodeInfoPtr = RefPtr<GDBusNodeInfo, g_dbus_node_info_ref, g_dbus_node_info_unref>;

struct GErrorDeleter {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GFreeDeleter {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GStrvDeleter {
    void operator()(gchar** strings) const noexcept { g_strfreev(strings); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;

// Collects a GError out-parameter and owns it afterwards: `call(..., error.out())`.
class ErrorSlot {
public:
    GError** out() noexcept { return &m_error; }
    ~ErrorSlot() {
        if (m_error != nullptr) {
            g_error_free(m_error);
        }
    }
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    explicit operator bool() const noexcept { return m_error != nullptr; }
    const char* message() const noexcept { return m_error != nullptr ? m_error->message : "unknown error"; }
    // The error's message as text, empty when no error was set: for callers that add their own
    // wording and must not invent one.
    std::string text() const { return m_error != nullptr ? m_error->message : std::string(); }
    const GError* get() const noexcept { return m_error; }

private:
    GError* m_error = nullptr;
};

// A signal handler connected to an object the owner keeps alive at least as long as this
// connection; disconnects in the destructor. Declare connections after the object's owner so
// they are destroyed first.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data,
                     GConnectFlags flags = GConnectFlags(0))
        : m_instance(instance), m_id(g_signal_connect_data(instance, signal, callback, data, nullptr, flags)) {}
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& other) noexcept
        : m_instance(std::exchange(other.m_instance, nullptr)), m_id(std::exchange(other.m_id, 0)) {}
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            m_instance = std::exchange(other.m_instance, nullptr);
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }

    void disconnect() noexcept {
        if (m_instance != nullptr && m_id != 0 && g_signal_handler_is_connected(m_instance, m_id)) {
            g_signal_handler_disconnect(m_instance, m_id);
        }
        m_instance = nullptr;
        m_id = 0;
    }

private:
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

}  // namespace talvane::glib
