#include "capture/capture_commands.h"

#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/caller_check.h"
#include "capture/capture_sessions.h"
#include "capture/capture_sources.h"
#include "capture/capture_texts.h"
#include "capture/thumbnails.h"

namespace talvane::capture {
namespace {

constexpr std::size_t kSessionIdBytes = 36;

ErrorAnswer refusal(std::string_view sentence) { return ErrorAnswer{std::string(sentence)}; }

bool is_hex_digit_or_hyphen(char c) {
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

Status require_capture_window(const CallingWindow* window) {
    if (window == nullptr || !is_main_window_on_official_site(*window)) {
        return make_error(std::string(text::ONLY_IN_TALVANE));
    }
    return Status::success();
}

bool is_valid_session_id(std::string_view session_id) {
    if (session_id.size() != kSessionIdBytes) {
        return false;
    }
    for (const char c : session_id) {
        if (!is_hex_digit_or_hyphen(c)) {
            return false;
        }
    }
    return true;
}

std::optional<FrameLimits> stream_quality_limits(std::string_view quality) {
    if (quality == "480p") {
        return FrameLimits{854, 480};
    }
    if (quality == "720p") {
        return FrameLimits{1280, 720};
    }
    return std::nullopt;
}

PageAnswer list_capture_sources(const CaptureContext& context, const WindowRef& window) {
    if (const Status allowed = require_capture_window(window.get()); !allowed) {
        return ErrorAnswer{allowed.error()};
    }
    Result<std::vector<CaptureSource>> sources = context.registry.collect_capture_sources(context.sources, context.clock);
    if (!sources) {
        return ErrorAnswer{sources.error()};
    }
    return JsonAnswer{capture_sources_json(*sources)};
}

PageAnswer capture_source_thumbnail(const CaptureContext& context, const WindowRef& window, const std::string& source_id) {
    if (const Status allowed = require_capture_window(window.get()); !allowed) {
        return ErrorAnswer{allowed.error()};
    }
    Result<std::vector<std::uint8_t>> jpeg = grab_source_thumbnail(context, source_id);
    if (!jpeg) {
        return ErrorAnswer{jpeg.error()};
    }
    return BytesAnswer{std::move(jpeg).value()};
}

PageAnswer start_native_capture(const CaptureContext& context, const WindowRef& window, const std::string& source_id,
                                std::string session_id, const std::string& quality, bool audio, ChannelRef on_frame) {
    // Every early answer lets `on_frame` go without a packet.
    if (const Status allowed = require_capture_window(window.get()); !allowed) {
        return ErrorAnswer{allowed.error()};
    }
    if (!is_valid_session_id(session_id)) {
        return refusal(text::INVALID_SESSION);
    }
    const std::optional<FrameLimits> limits = stream_quality_limits(quality);
    if (!limits) {
        return refusal(text::UNSUPPORTED_QUALITY);
    }
    const Status started =
        start_capture_session(context, source_id, std::move(session_id), *limits, audio, std::move(on_frame));
    if (!started) {
        return ErrorAnswer{started.error()};
    }
    return JsonAnswer{nullptr};
}

PageAnswer capture_heartbeat(const CaptureContext& context, const WindowRef& window, const std::string& session_id,
                             bool frame) {
    if (const Status allowed = require_capture_window(window.get()); !allowed) {
        return ErrorAnswer{allowed.error()};
    }
    context.sessions.record_capture_heartbeat(session_id, frame, context.clock.now());
    return JsonAnswer{nullptr};
}

PageAnswer stop_native_capture(const CaptureContext& context, const WindowRef& window, const std::string& session_id) {
    if (const Status allowed = require_capture_window(window.get()); !allowed) {
        return ErrorAnswer{allowed.error()};
    }
    context.sessions.stop_capture_session(session_id);
    return JsonAnswer{nullptr};
}

void install_capture_commands(CommandBodies& bodies, const CaptureContext& context) {
    // Shared by the five bodies, which the dispatcher may copy and outlive this call with.
    auto shared = std::make_shared<const CaptureContext>(context);
    bodies.set<"list_capture_sources">([shared](WindowRef window) { return list_capture_sources(*shared, window); });
    bodies.set<"capture_source_thumbnail">([shared](WindowRef window, std::string source_id) {
        return capture_source_thumbnail(*shared, window, source_id);
    });
    bodies.set<"start_native_capture">([shared](WindowRef window, std::string source_id, std::string session_id,
                                                std::string quality, bool audio, ChannelRef on_frame) {
        return start_native_capture(*shared, window, source_id, std::move(session_id), quality, audio,
                                    std::move(on_frame));
    });
    bodies.set<"capture_heartbeat">([shared](WindowRef window, std::string session_id, bool frame) {
        return capture_heartbeat(*shared, window, session_id, frame);
    });
    bodies.set<"stop_native_capture">([shared](WindowRef window, std::string session_id) {
        return stop_native_capture(*shared, window, session_id);
    });
}

}  // namespace talvane::capture
