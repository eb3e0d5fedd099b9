#pragma once
// Routing a click on a desktop notification back into the page: the main window comes forward
// and, on an official page, hears `mevoke:notification-open` with the link and the user id.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/app_shell.h"
#include "notifications/toast_facility.h"

namespace talvane::notifications {

inline constexpr std::string_view kTapActionId = "tap";

// Registers on_notification_activated, holding its own reference to the application, as a
// listener of the facility. Cannot fail. Event-loop thread, once, during setup.
void register_notification_activation(ToastFacility& toasts, std::shared_ptr<bridge::AppShell> app);

// The listener. Any thread: it uses only operations of the shell that any thread may call. A
// click that is not a plain tap on a toast with a valid link changes nothing.
void on_notification_activated(bridge::AppShell& app, const ActivationReport& report) noexcept;

// The script that hands a click's link and user id to the page; `user_id` is the extra data's
// value as it came back, or null.
std::string notification_open_script(const std::string& href, const nlohmann::json& user_id);

}  // namespace talvane::notifications
