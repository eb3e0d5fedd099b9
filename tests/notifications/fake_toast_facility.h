#pragma once
// A recording toast facility for the notification tests.

#include <string>
#include <utility>
#include <vector>

#include "notifications/toast_facility.h"

namespace talvane::notifications::testing {

class FakeToastFacility final : public ToastFacility {
public:
    Status show(const Toast& toast) override {
        shown.push_back(toast);
        if (show_fails) return make_error("the notification server went away");
        return Status::success();
    }
    void add_activation_listener(ActivationListener listener) override { listeners.push_back(std::move(listener)); }

    // A click as the facility reports it: every listener hears it.
    void activate(const ActivationReport& report) const {
        for (const ActivationListener& listener : listeners) listener(report);
    }

    std::vector<Toast> shown;
    std::vector<ActivationListener> listeners;
    bool show_fails = false;
};

}  // namespace talvane::notifications::testing
