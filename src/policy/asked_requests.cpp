#include "policy/asked_requests.h"

#include <algorithm>
#include <array>
#include <utility>

namespace talvane::policy {
namespace {

constexpr std::array<std::pair<std::string_view, AskedKind>, 4> kAskedKindNames{{
    {"user_media", AskedKind::user_media},
    {"device_info", AskedKind::device_info},
    {"clipboard_read", AskedKind::clipboard_read},
    {"notifications", AskedKind::notifications},
}};

}  // namespace

std::optional<AskedKind> asked_kind_named(std::string_view name) {
    for (const auto& [listed, kind] : kAskedKindNames) {
        if (listed == name) return kind;
    }
    return std::nullopt;
}

std::optional<AskedKind> asked_kind_of(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::microphone:
        case PermissionKind::camera:
        case PermissionKind::microphone_and_camera: return AskedKind::user_media;
        case PermissionKind::device_info: return AskedKind::device_info;
        case PermissionKind::clipboard_read: return AskedKind::clipboard_read;
        case PermissionKind::notifications: return AskedKind::notifications;
        case PermissionKind::display_capture:
        case PermissionKind::geolocation:
        case PermissionKind::pointer_lock:
        case PermissionKind::media_key_system:
        case PermissionKind::website_data_access:
        case PermissionKind::autoplay:
        case PermissionKind::other: return std::nullopt;
    }
    return std::nullopt;
}

void AskedRequests::asked(AskedKind kind, std::uint64_t id) {
    if (m_pending.size() >= kMostPending) {
        m_pending.pop_front();
    }
    m_pending.push_back({kind, id});
}

void AskedRequests::settled(std::uint64_t id) {
    std::erase_if(m_pending, [id](const Pending& pending) { return pending.id == id; });
}

bool AskedRequests::take(AskedKind kind) {
    const auto found = std::ranges::find(m_pending, kind, &Pending::kind);
    if (found == m_pending.end()) {
        return false;
    }
    m_pending.erase(found);
    return true;
}

void AskedRequests::forget_all() { m_pending.clear(); }

}  // namespace talvane::policy
