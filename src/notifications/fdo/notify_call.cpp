#include "notifications/fdo/notify_call.h"

#include "context/build_settings.h"
#include "notifications/notification_activation.h"

namespace talvane::notifications::fdo {

NotifyArguments notify_arguments_for(const Toast& toast) {
    NotifyArguments arguments;
    arguments.app_name = std::string(kAppName);
    arguments.summary = toast.title;
    arguments.body = body_as_text(toast.body);
    // Without the default action a server has no click on the body to report. Its label is
    // empty: servers that show it at all show their own wording.
    arguments.actions = {std::string(kDefaultActionKey), std::string()};
    // Lets the server find the program's name and icon through its desktop entry.
    arguments.desktop_entry = std::string(context::build::kIdentifier);
    arguments.suppress_sound = toast.silent;
    return arguments;
}

std::string body_as_text(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c; break;
        }
    }
    return escaped;
}

std::string action_id_for(std::string_view action_key) {
    return action_key == kDefaultActionKey ? std::string(kTapActionId) : std::string(action_key);
}

std::optional<ExtraData> ShownToasts::find(std::uint32_t id) const {
    auto found = m_toasts.find(id);
    if (found == m_toasts.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace talvane::notifications::fdo
