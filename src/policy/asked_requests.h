#pragma once
// The permission requests that an official document has said it is making. WebKit tells the
// permission hook neither the frame nor the origin that asked, and any frame in the page can
// reach the engine with built-ins borrowed from a frame that no script guards. So the hook grants
// or prompts only a request that a document of an official site announced through the program's
// web-process extension (permission_announcer.js) just before it asked the engine; every other
// request is refused without a prompt.
//
// An announcement is taken by the next request of its kind that reaches the hook, and dropped
// when the document reports that the engine has answered (a request the engine answers from its
// own memory never reaches the hook) or when the top-level document changes. Event-loop thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "policy/permission_policy.h"

namespace talvane::policy {

// The ways a document asks, as the announcer names them.
enum class AskedKind { user_media, device_info, clipboard_read, notifications };

// The kind an announcement names ("user_media", "device_info", "clipboard_read",
// "notifications"); nothing for any other text.
[[nodiscard]] std::optional<AskedKind> asked_kind_named(std::string_view name);

// The announcement a request of that kind must match; nothing for a kind that no document may
// announce (refused whatever was announced).
[[nodiscard]] std::optional<AskedKind> asked_kind_of(PermissionKind kind);

class AskedRequests {
public:
    // More announcements than this without an answer are the page's fault: the oldest go.
    static constexpr std::size_t kMostPending = 32;

    void asked(AskedKind kind, std::uint64_t id);
    void settled(std::uint64_t id);
    // Takes the oldest announcement of `kind`: whether there was one.
    [[nodiscard]] bool take(AskedKind kind);
    // The top-level document changed: nothing announced before stands.
    void forget_all();

private:
    struct Pending {
        AskedKind kind;
        std::uint64_t id;
    };
    std::deque<Pending> m_pending;
};

}  // namespace talvane::policy
