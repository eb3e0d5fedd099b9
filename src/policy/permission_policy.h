#pragma once
// What the pages of `main` may use without asking: the microphone and autoplay are granted, the
// camera, notifications and reading the clipboard are left to the web view's own prompt, and
// everything else is refused. Only on an official site; every other page, the launcher included,
// is refused everything. The page that decides is the web view's current top-level page, never
// the frame that asked.

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "url/url.h"

namespace talvane::policy {

// The requests the web view can raise, as the shell's adapter names them.
enum class PermissionKind {
    microphone,
    camera,
    // One request for both: answered as the stricter of the two.
    microphone_and_camera,
    // Screen sharing goes through the capture commands, never through the web view.
    display_capture,
    geolocation,
    notifications,
    clipboard_read,
    // Device labels and ids for the page's device pickers (the engine asks separately from the
    // devices themselves).
    device_info,
    pointer_lock,
    media_key_system,
    website_data_access,
    autoplay,
    // Anything a later engine adds.
    other,
};

enum class PermissionAnswer {
    allow,
    deny,
    // The web view decides in its own way, as a rule by asking the user.
    prompt,
};

// The answers on an official-site page. Kinds missing here, `other` among them, are refused.
inline constexpr std::array<std::pair<PermissionKind, PermissionAnswer>, 13> PERMISSION_ANSWERS{{
    {PermissionKind::microphone, PermissionAnswer::allow},
    {PermissionKind::camera, PermissionAnswer::prompt},
    {PermissionKind::microphone_and_camera, PermissionAnswer::prompt},
    {PermissionKind::display_capture, PermissionAnswer::deny},
    {PermissionKind::geolocation, PermissionAnswer::deny},
    {PermissionKind::notifications, PermissionAnswer::prompt},
    {PermissionKind::clipboard_read, PermissionAnswer::prompt},
    {PermissionKind::device_info, PermissionAnswer::allow},
    {PermissionKind::pointer_lock, PermissionAnswer::deny},
    {PermissionKind::media_key_system, PermissionAnswer::deny},
    {PermissionKind::website_data_access, PermissionAnswer::deny},
    {PermissionKind::autoplay, PermissionAnswer::allow},
    {PermissionKind::other, PermissionAnswer::deny},
}};

// `top_level_url` is the web view's current URL as the shell reads it, nothing when it cannot be
// read (which is refused). Event-loop thread; never fails.
[[nodiscard]] PermissionAnswer answer_permission_request(PermissionKind kind,
                                                         const std::optional<std::string>& top_level_url);

// Autoplay is set for each top-level document before it loads, from the URL it loads.
[[nodiscard]] PermissionAnswer autoplay_for_navigation(const url::Url& target);

}  // namespace talvane::policy
