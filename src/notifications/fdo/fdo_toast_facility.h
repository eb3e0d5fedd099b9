#pragma once
// The toast facility over the freedesktop notification server on the session bus
// (org.freedesktop.Notifications), through GDBus. A toast is one Notify call with the "default"
// action, so that a click on its body comes back as ActionInvoked; the facility keeps each
// toast's extra data by the id the server gave it until the server reports it closed, and hands
// it back with the click. No server, or one that refuses the call, is a failure to show.
//
// Threads: built, used and destroyed on one thread, the one whose thread-default GLib main
// context is the event loop (the program's main thread). The facility subscribes to the server's
// signals from show(), on that context, so listeners are called on that thread too.
// Free of GLib in this header.

#include <memory>

#include "notifications/toast_facility.h"

namespace talvane::notifications::fdo {

namespace detail {
struct ShownState;
struct ServerSubscriptions;
}  // namespace detail

class FdoToastFacility final : public ToastFacility {
public:
    // Touches nothing: the session bus is joined by the first show().
    FdoToastFacility();
    // Removes the signal subscriptions.
    ~FdoToastFacility() override;
    FdoToastFacility(const FdoToastFacility&) = delete;
    FdoToastFacility& operator=(const FdoToastFacility&) = delete;

    // Waits for the server's answer (a bounded wait); fails with the bus's or server's reason.
    Status show(const Toast& toast) override;
    void add_activation_listener(ActivationListener listener) override;

private:
    // Shared with the signal subscriptions, which GLib may hold a little longer than this object.
    std::shared_ptr<detail::ShownState> m_state;
    // Declared after the state: unsubscribed first.
    std::unique_ptr<detail::ServerSubscriptions> m_subscriptions;
};

}  // namespace talvane::notifications::fdo
