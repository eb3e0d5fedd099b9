#pragma once
// A notification server of the test's own on the session bus: owns org.freedesktop.Notifications
// on a connection of its own, served by a thread with its own GLib main context (the facility's
// Notify call blocks the test's thread until the answer comes). It records every Notify call,
// answers with ids 1, 2, ... or refuses, and emits the server's signals when the test asks.

#include <gio/gio.h>

#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "glib/glib_handles.h"
#include "notifications/fdo/notify_call.h"

namespace talvane::notifications::fdo::testing {

struct NotifyCall {
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    // Each hint printed in GVariant text form, such as "true" or "'net.embersole.mevoke'";
    // image-data is read into image_data instead.
    std::map<std::string, std::string> hints;
    std::optional<ImageData> image_data;
    std::int32_t expire_timeout = 0;
};

// `holds`: every Notify waits unanswered until release_held() (a server that is frozen).
enum class ServerAnswer { shows, refuses, holds };

// What the server answers to GetServerInformation.
struct ServerIdentity {
    std::string name = "recording";
    std::string version = "1";
};

class RecordingNotificationServer {
public:
    // Returns once the server owns its name (or has failed to: see started()).
    explicit RecordingNotificationServer(ServerAnswer answer = ServerAnswer::shows, ServerIdentity identity = {});
    // Gives the name up and ends the thread.
    ~RecordingNotificationServer();
    RecordingNotificationServer(const RecordingNotificationServer&) = delete;
    RecordingNotificationServer& operator=(const RecordingNotificationServer&) = delete;

    // Empty when serving, else why the server could not start.
    const std::string& start_failure() const { return m_start_failure; }
    std::vector<NotifyCall> calls() const;

    // Any thread; the signals go out in the order asked.
    void emit_action_invoked(std::uint32_t id, const std::string& action_key);
    void emit_notification_closed(std::uint32_t id, std::uint32_t reason);
    // Any thread: answers the held Notify calls, in order, as a server that shows them.
    void release_held();

private:
    void serve(std::promise<std::string> started);
    void on_method_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation);
    static void handle_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

    ServerAnswer m_answer;
    ServerIdentity m_identity;
    std::string m_start_failure;
    GMainContext* m_context = nullptr;  // owned: unref'ed in the destructor
    GMainLoop* m_loop = nullptr;        // owned: unref'ed in the destructor
    glib::GObjectPtr<GDBusConnection> m_connection;
    mutable std::mutex m_mutex;
    std::vector<NotifyCall> m_calls;
    std::uint32_t m_next_id = 1;
    // Held Notify calls with the ids they will be answered with; each invocation holds a reference.
    std::vector<std::pair<GDBusMethodInvocation*, std::uint32_t>> m_held;
    std::thread m_thread;
};

}  // namespace talvane::notifications::fdo::testing
