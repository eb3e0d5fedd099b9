#pragma once
// The rules of the freedesktop notification protocol as this program uses it, without GLib: what
// a toast becomes in a Notify call, how an invoked action is reported, and which shown toasts the
// program still remembers. The GDBus glue (fdo_toast_facility.cpp) turns these into messages.

#include <array>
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
inline constexpr std::string_view kImageDataHint = "image-data";
inline constexpr std::string_view kSuppressSoundHint = "suppress-sound";
// Let the server choose how long the notification stays.
inline constexpr std::int32_t kServerDefaultExpiry = -1;
// The side of the embedded icon's frame that goes as image-data: the size notification-daemon
// and xfce4-notifyd draw a notification's image at, so neither scales it.
inline constexpr int kImageDataSide = 48;
// The default action's label on a server that offers a click only through a labelled button.
inline constexpr std::string_view kVisibleDefaultActionLabel = "Open";

// xfce4-notifyd closes a toast on a click on its body and reports no action; before 0.8.2 it
// also shows no button for an action without a label.
inline constexpr std::string_view kXfceServerName = "Xfce Notify Daemon";
inline constexpr std::array<std::uint64_t, 3> kXfceFirstVersionWithDefaultButton = {0, 8, 2};

// What GetServerInformation answers, as far as the program reads it.
struct ServerInformation {
    std::string name;
    std::string version;
};

// How the server is to find the program's icon.
enum class ApplicationIcon {
    // The desktop's icon theme has an icon under the application's identifier: app_icon names
    // it, and the theme picks the size.
    in_icon_theme,
    // It has none (the program runs from its build tree): the embedded icon goes as image-data,
    // which every common server shows; desktop-entry alone shows nothing on notification-daemon.
    embedded,
};

// Whether the default action carries a label.
enum class DefaultActionLabel {
    // None: the server reports a click on the body, or draws a button of its own for it.
    none,
    // kVisibleDefaultActionLabel: the server shows the action only as a labelled button.
    visible,
};

// The label the server needs: visible only on xfce4-notifyd before 0.8.2, and on an
// xfce4-notifyd whose version does not begin with three numbers (a click must not be lost).
DefaultActionLabel default_action_label_for(const ServerInformation& server);

// The fields of the image-data hint, (iiibiiay): straight RGBA, 8 bits a sample.
struct ImageData {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rowstride = 0;
    bool has_alpha = true;
    std::int32_t bits_per_sample = 8;
    std::int32_t channels = 4;
    std::vector<std::uint8_t> data;
    friend bool operator==(const ImageData&, const ImageData&) = default;
};

// The embedded application icon at kImageDataSide, decoded on the first call; nothing when it
// does not decode. Any thread.
const std::optional<ImageData>& embedded_application_image();

// The arguments of one Notify call (replaces_id 0).
struct NotifyArguments {
    std::string app_name;
    // The icon theme's name of the application icon, or empty.
    std::string app_icon;
    std::string summary;
    std::string body;
    // Key and label pairs, flattened as the protocol sends them.
    std::vector<std::string> actions;
    std::string desktop_entry;
    // Sent as the image-data hint when present.
    std::optional<ImageData> image_data;
    // Sent as the suppress-sound hint only when true.
    bool suppress_sound = false;
    std::int32_t expire_timeout = kServerDefaultExpiry;
    friend bool operator==(const NotifyArguments&, const NotifyArguments&) = default;
};

// The body goes out as text (body_as_text); the title is plain text by the protocol and goes as
// it is. The desktop entry goes with every toast, whichever way the icon goes.
NotifyArguments notify_arguments_for(const Toast& toast, ApplicationIcon icon, DefaultActionLabel label);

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
