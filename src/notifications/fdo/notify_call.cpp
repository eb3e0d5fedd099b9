#include "notifications/fdo/notify_call.h"

#include <charconv>

#include "context/build_settings.h"
#include "context/window_icon.h"
#include "notifications/notification_activation.h"

namespace talvane::notifications::fdo {

namespace {

// The first three dot-separated numbers of a version text ("0.7.3", "0.9.7git-1a2b"); nothing
// when it does not begin so.
std::optional<std::array<std::uint64_t, 3>> leading_version(std::string_view text) {
    std::array<std::uint64_t, 3> numbers{};
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) {
            if (at == end || *at != '.') {
                return std::nullopt;
            }
            ++at;
        }
        const auto [next, failure] = std::from_chars(at, end, numbers[i]);
        if (failure != std::errc() || next == at) {
            return std::nullopt;
        }
        at = next;
    }
    return numbers;
}

std::optional<ImageData> decode_embedded_image() {
    std::optional<context::RgbaImage> icon = context::load_default_window_icon(kImageDataSide, kImageDataSide);
    if (!icon) {
        return std::nullopt;
    }
    ImageData image;
    image.width = static_cast<std::int32_t>(icon->width);
    image.height = static_cast<std::int32_t>(icon->height);
    image.rowstride = image.width * image.channels;
    image.data = std::move(icon->pixels);
    return image;
}

}  // namespace

DefaultActionLabel default_action_label_for(const ServerInformation& server) {
    if (server.name != kXfceServerName) {
        return DefaultActionLabel::none;
    }
    const auto version = leading_version(server.version);
    return version && *version >= kXfceFirstVersionWithDefaultButton ? DefaultActionLabel::none
                                                                     : DefaultActionLabel::visible;
}

const std::optional<ImageData>& embedded_application_image() {
    static const std::optional<ImageData> image = decode_embedded_image();
    return image;
}

NotifyArguments notify_arguments_for(const Toast& toast, ApplicationIcon icon, DefaultActionLabel label) {
    NotifyArguments arguments;
    arguments.app_name = std::string(kAppName);
    if (icon == ApplicationIcon::in_icon_theme) {
        arguments.app_icon = std::string(context::build::kIdentifier);
    } else {
        arguments.image_data = embedded_application_image();
    }
    arguments.summary = toast.title;
    arguments.body = body_as_text(toast.body);
    // Without the default action a server has no click on the body to report. Its label stays
    // empty where the server reports a body click: servers that show it at all show their own
    // wording.
    arguments.actions = {std::string(kDefaultActionKey), label == DefaultActionLabel::visible
                                                             ? std::string(kVisibleDefaultActionLabel)
                                                             : std::string()};
    // Lets the server find the program's name (and, on some servers, its icon) through its
    // desktop entry.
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
