#pragma once
// A recording toast facility and calling window for the notification tests.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main/page_command.h"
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

class FakeCallingWindow final : public CallingWindow {
public:
    FakeCallingWindow(std::string label, std::optional<std::string> url)
        : m_label(std::move(label)), m_url(std::move(url)) {}
    std::string label() const override { return m_label; }
    std::optional<std::string> current_url() const override { return m_url; }
    std::shared_ptr<PageChannel> open_channel(PageChannelId) override { return nullptr; }

private:
    std::string m_label;
    std::optional<std::string> m_url;
};

}  // namespace talvane::notifications::testing
