#pragma once
// The toast facility over the freedesktop notification server on the session bus
// (org.freedesktop.Notifications), through GDBus. A toast is one GetServerInformation call, whose
// answer decides the default action's label, then one Notify call with the "default" action, so
// that a click on its body (or its button) comes back as ActionInvoked; the application icon goes
// by name when the desktop's icon theme has it, else as the embedded icon's pixels. The facility
// keeps each toast's extra data by the id the server gave it until the server reports it closed,
// and hands it back with the click. No server, or one that refuses the call, is a failure to show.
//
// Threads: built, used and destroyed on one thread, the one whose thread-default GLib main
// context is the event loop (the program's main thread). The facility subscribes to the server's
// signals from show(), on that context, so listeners and the outcome of show() are called on that
// thread too. show() never waits for the server: a server that has not answered within 5 seconds
// counts as refusing, and its answer, should it still come, is kept all the same, so a click on
// the late toast is reported like any other.
// Free of GLib in this header.

#include <chrono>
#include <memory>

#include "notifications/toast_facility.h"

namespace talvane::notifications::fdo {

namespace detail {
struct ShownState;
struct ServerSubscriptions;
}  // namespace detail

class FdoToastFacility final : public ToastFacility {
public:
    // How long a server may take before its answer counts as a refusal.
    static constexpr std::chrono::milliseconds kDefaultAnswerBound{5000};

    // Touches nothing: the session bus is joined by the first show().
    explicit FdoToastFacility(std::chrono::milliseconds answer_bound = kDefaultAnswerBound);
    // Removes the signal subscriptions.
    ~FdoToastFacility() override;
    FdoToastFacility(const FdoToastFacility&) = delete;
    FdoToastFacility& operator=(const FdoToastFacility&) = delete;

    // `done` hears the server's answer, or a failure after the wait's bound; fails with the bus's
    // or server's reason.
    void show(const Toast& toast, ShowDone done) override;
    void add_activation_listener(ActivationListener listener) override;

private:
    std::chrono::milliseconds m_answer_bound;
    // Shared with the signal subscriptions, which GLib may hold a little longer than this object.
    std::shared_ptr<detail::ShownState> m_state;
    // Declared after the state: unsubscribed first.
    std::unique_ptr<detail::ServerSubscriptions> m_subscriptions;
};

}  // namespace talvane::notifications::fdo
