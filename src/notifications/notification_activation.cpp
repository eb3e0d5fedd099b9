#include "notifications/notification_activation.h"

#include <utility>

#include "base/callback_boundary.h"
#include "bridge/url_trust.h"
#include "bridge/window_tray.h"
#include "notifications/notification_request.h"
#include "url/url.h"

namespace talvane::notifications {

namespace {

constexpr std::string_view kOpenScriptHead = "window.dispatchEvent(new CustomEvent('mevoke:notification-open',{detail:";
constexpr std::string_view kOpenScriptTail = "}))";

// The link of a plain click whose toast still carries a valid one.
const nlohmann::json* tapped_link(const ActivationReport& report) {
    if (report.action_id != kTapActionId || !report.extra_data || report.extra_data->empty()) {
        return nullptr;
    }
    auto href = report.extra_data->find(std::string(kHrefKey));
    if (href == report.extra_data->end() || !href->second.is_string() ||
        !is_valid_notification_href(href->second.get_ref<const std::string&>())) {
        return nullptr;
    }
    return &href->second;
}

bool shows_official_page(bridge::ShellWindow& window) {
    Result<std::string> current = window.url();
    if (!current) {
        return false;
    }
    const std::optional<url::Url> parsed = url::Url::parse(*current);
    return parsed && is_official_site_url(*parsed);
}

void dispatch_notification_open(bridge::AppShell& app, const ActivationReport& report) {
    const nlohmann::json* href = tapped_link(report);
    if (href == nullptr) {
        return;
    }
    bridge::show_main_window(app);
    std::shared_ptr<bridge::ShellWindow> window = app.get_webview_window(kMainWindowLabel);
    // The launcher page comes forward with the window but hears nothing.
    if (!window || !shows_official_page(*window)) {
        return;
    }
    auto user_id = report.extra_data->find(std::string(kUserIdKey));
    (void)window->eval(notification_open_script(href->get_ref<const std::string&>(),
                                                user_id == report.extra_data->end() ? nlohmann::json(nullptr)
                                                                                    : user_id->second));
}

}  // namespace

void register_notification_activation(ToastFacility& toasts, std::shared_ptr<bridge::AppShell> app) {
    toasts.add_activation_listener(
        [app = std::move(app)](const ActivationReport& report) { on_notification_activated(*app, report); });
}

void on_notification_activated(bridge::AppShell& app, const ActivationReport& report) noexcept {
    // The facility calls from its own callback; nothing may unwind into it.
    run_at_callback_boundary("notification activation", [&] { dispatch_notification_open(app, report); });
}

std::string notification_open_script(const std::string& href, const nlohmann::json& user_id) {
    // Compact JSON, keys in this order; bytes that are not UTF-8 are replaced rather than thrown on.
    constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
    std::string script(kOpenScriptHead);
    script += "{\"href\":";
    script += nlohmann::json(href).dump(-1, ' ', false, kReplace);
    script += ",\"userId\":";
    script += user_id.dump(-1, ' ', false, kReplace);
    script += "}";
    script += kOpenScriptTail;
    return script;
}

}  // namespace talvane::notifications
