#pragma once
// The rules of the freedesktop notification protocol as this program uses it, without GLib: what
// a toast becomes in a Notify call, how an invoked action is reported, and which shown toasts the
// program still remembers. The GDBus glue (fdo_toast_facility.cpp) turns these into messages.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notifications/toast_facility.h"

namespace talvane::notifications::fdo {

inline constexpr const char* kServerName = "org.freedesktop.Notifications";
inline constexpr const char* kServerPath = "/org/freedesktop/Notifications";
inline constexpr const char* kServerInterface = "org.freedesktop.Notifications";

inline constexpr std::string_view kAppName = "Talvane";
// The action key a server reports for a click on the notification's body.
inline constexpr std::string_view kDefaultActionKey = "default";
inline constexpr std::string_view kDesktopEntryHint = "desktop-entry";
inline constexpr std::string_view kSuppressSoundHint = "suppress-sound";
// Let the server choose how long the notification stays.
inline constexpr std::int32_t kServerDefaultExpiry = -1;

// The arguments of one Notify call (replaces_id 0 and no icon: the server's defaults).
struct NotifyArguments {
    std::string app_name;
    std::string summary;
    std::string body;
    // Key and label pairs, flattened as the protocol sends them.
    std::vector<std::string> actions;
    std::string desktop_entry;
    // Sent as the suppress-sound hint only when true.
    bool suppress_sound = false;
    std::int32_t expire_timeout = kServerDefaultExpiry;
    friend bool operator==(const NotifyArguments&, const NotifyArguments&) = default;
};

// The body goes out as text (body_as_text); the title is plain text by the protocol and goes as
// it is.
NotifyArguments notify_arguments_for(const Toast& toast);

// `text` with '&', '<' and '>' written as entities. Servers with the "body-markup" capability read
// a body as markup; escaped, chat text shows as it was typed and never as links, bold or images.
// Escaped on every server: one that lacks the capability would show an entity literally, never
// markup, and almost every server in use has it.
std::string body_as_text(std::string_view text);

// The action id the listeners hear for an action key the server reports: "tap" for a click on
// the body, any other key unchanged.
std::string action_id_for(std::string_view action_key);

// The extra data of the toasts the server has shown and not yet reported closed, by the id the
// server gave each. One thread.
class ShownToasts {
public:
    void remember(std::uint32_t id, ExtraData extra_data) { m_toasts[id] = std::move(extra_data); }
    std::optional<ExtraData> find(std::uint32_t id) const;
    void forget(std::uint32_t id) { m_toasts.erase(id); }
    std::size_t size() const noexcept { return m_toasts.size(); }

private:
    std::map<std::uint32_t, ExtraData> m_toasts;
};

}  // namespace talvane::notifications::fdo
