#pragma once
// The outcome of one show(), for tests that run the facility on their own thread's default main
// context.

#include <optional>
#include <utility>

#include "../../support/glib_pump.h"
#include "notifications/toast_facility.h"

namespace talvane::notifications::fdo::testing {

// show() and the outcome it reports, with this thread's loop pumped until the outcome comes.
inline Status show_and_wait(ToastFacility& facility, const Toast& toast) {
    std::optional<Status> outcome;
    facility.show(toast, [&outcome](Status shown) { outcome = std::move(shown); });
    if (!test_support::pump_until([&outcome] { return outcome.has_value(); })) {
        return make_error("the facility reported no outcome");
    }
    return *outcome;
}

}  // namespace talvane::notifications::fdo::testing
