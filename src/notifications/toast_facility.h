#pragma once
// The toast-notification facility, as the notification logic sees it: show one toast, and hear
// of clicks on toasts. The Linux adapter implements it in its own folder; tests use a fake.
// Free of any toolkit header.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace talvane::notifications {

// Data the toast carries and hands back with a click: text keys to JSON values.
using ExtraData = std::map<std::string, nlohmann::json>;

// One toast. Nothing else is set: whatever the facility shows beyond these is its own default.
struct Toast {
    std::string title;
    std::string body;
    bool silent = false;
    ExtraData extra_data;
    friend bool operator==(const Toast&, const Toast&) = default;
};

// A click on a toast as the facility reports it.
struct ActivationReport {
    // "tap" for a plain click on the toast.
    std::string action_id;
    // The clicked toast's extra data; nothing when the facility no longer has the toast's data.
    std::optional<ExtraData> extra_data;
};

using ActivationListener = std::function<void(const ActivationReport& report)>;

// The outcome of one show(): success once the toast is shown, or why it was not. Called exactly
// once, on the event-loop thread, possibly before show() returns.
using ShowDone = std::function<void(Status shown)>;

class ToastFacility {
public:
    virtual ~ToastFacility() = default;
    // Asks for one toast and returns without waiting for it to show; `done` hears the outcome.
    // Event-loop thread.
    virtual void show(const Toast& toast, ShowDone done) = 0;
    // Appends a listener, called for every click on a toast of this program while it runs, on
    // any thread. Listeners stay for the life of the facility.
    virtual void add_activation_listener(ActivationListener listener) = 0;
};

}  // namespace talvane::notifications
