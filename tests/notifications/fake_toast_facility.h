#pragma once
// A recording toast facility for the notification tests.

#include <string>
#include <utility>
#include <vector>

#include "notifications/toast_facility.h"

namespace talvane::notifications::testing {

class FakeToastFacility final : public ToastFacility {
public:
    void show(const Toast& toast, ShowDone done) override {
        shown.push_back(toast);
        if (hold_outcome) {
            held.push_back(std::move(done));
            return;
        }
        done(show_fails ? Status(make_error("the notification server went away")) : Status::success());
    }
    void add_activation_listener(ActivationListener listener) override { listeners.push_back(std::move(listener)); }

    // A click as the facility reports it: every listener hears it.
    void activate(const ActivationReport& report) const {
        for (const ActivationListener& listener : listeners) listener(report);
    }

    std::vector<Toast> shown;
    std::vector<ActivationListener> listeners;
    bool show_fails = false;
    // Keeps each outcome in `held` instead of reporting it at once (a server that takes its time).
    bool hold_outcome = false;
    std::vector<ShowDone> held;
};

}  // namespace talvane::notifications::testing
