#pragma once
// A test's own peer on the session bus: a connection apart from the one the code under test uses,
// and method calls that wait for their answer while the default main context runs, so the callee
// may be this very process. Main thread only.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "glib/glib_handles.h"
#include "glib_pump.h"

namespace talvane::test_support {

// A connection of the test's own, so the bus sees the test as a peer apart from the code under
// test. Empty, with a failure recorded, when there is no session bus.
inline glib::GObjectPtr<GDBusConnection> connect_to_session_bus() {
    glib::ErrorSlot error;
    const glib::GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    EXPECT_TRUE(address) << error.text();
    if (!address) return {};
    auto connection = glib::GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    EXPECT_TRUE(connection) << error.text();
    return connection;
}

// What a method call came to: the reply, or the error text when there is none.
struct BusReply {
    glib::GVariantPtr reply;
    std::string error;
};

// Calls a method without blocking the main context and waits for the answer. The bus answers
// within `timeout_ms`, with an error once that has passed, and the wait outlasts it, so the
// answer never arrives after this call has returned. A wait that ends without one is recorded as
// a failure.
inline BusReply call_and_wait(GDBusConnection* connection, const std::string& destination, const char* path,
                              const char* interface, const char* method, GVariant* parameters, gint timeout_ms) {
    struct Pending {
        bool done = false;
        BusReply answer;
    } pending;
    g_dbus_connection_call(
        connection, destination.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
        timeout_ms, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            glib::ErrorSlot error;
            p->answer.reply = glib::GVariantPtr::adopt(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
            p->answer.error = error.text();
            p->done = true;
        },
        &pending);
    EXPECT_TRUE(pump_until([&] { return pending.done; }, static_cast<guint>(timeout_ms) + kPumpLimitMs))
        << method << " got no answer";
    return std::move(pending.answer);
}

}  // namespace talvane::test_support
