#include "capture/capture_sessions.h"

#include <atomic>

#include <utility>

#include "capture/capture_sources.h"
#include "capture/capture_texts.h"
#include "capture/control_thread.h"
#include "capture/source_audio.h"

namespace talvane::capture {

void CaptureSessionTable::stop_capture_session(std::string_view id) {
    auto sessions = m_sessions.lock();
    if (!sessions) {
        return;
    }
    const auto found = (*sessions)->find(id);
    if (found == (*sessions)->end()) {
        return;
    }
    found->second->stop.store(true);
    (*sessions)->erase(found);
}

void CaptureSessionTable::stop_all_capture_sessions() {
    auto sessions = m_sessions.lock();
    if (!sessions) {
        return;
    }
    for (const auto& [id, session] : **sessions) {
        session->stop.store(true);
    }
    (*sessions)->clear();
}

void CaptureSessionTable::record_capture_heartbeat(std::string_view id, bool frame, TimePoint now) {
    // A session stopped meanwhile takes the heartbeat harmlessly: nothing reads it any more.
    const SessionRef found = find_session(id);
    if (!found) {
        return;
    }
    CaptureSession& session = *found;
    if (auto last_heartbeat = session.last_heartbeat.lock()) {
        **last_heartbeat = now;
    }
    if (frame) {
        session.awaiting_ack.store(false);
    }
}

std::vector<std::string> CaptureSessionTable::session_ids() {
    std::vector<std::string> ids;
    if (auto sessions = m_sessions.lock()) {
        for (const auto& [id, session] : **sessions) {
            ids.push_back(id);
        }
    }
    return ids;
}

SessionRef CaptureSessionTable::find_session(std::string_view id) {
    auto sessions = m_sessions.lock();
    if (!sessions) {
        return nullptr;
    }
    const auto found = (*sessions)->find(id);
    return found == (*sessions)->end() ? nullptr : found->second;
}

Status start_capture_session(const CaptureContext& context, std::string_view source_id, std::string session_id,
                             FrameLimits limits, bool audio, std::shared_ptr<PageChannel> channel) {
    // Resolved before the table is locked: the two locks are never held together.
    Result<CaptureTarget> target = context.registry.resolve_capture_source(source_id, context.sources, context.clock);
    if (!target) {
        return make_error(target.error());
    }

    auto sessions = context.sessions.m_sessions.lock();
    if (!sessions) {
        return make_error(std::string(text::CAPTURE_BUSY));
    }
    for (const auto& [id, running] : **sessions) {
        running->stop.store(true);
    }
    (*sessions)->clear();

    auto session = std::make_shared<CaptureSession>(std::move(channel), context.clock.now(), limits);
    (*sessions)->insert_or_assign(session_id, session);

    if (!spawn_capture_thread(context, *target, FrameHandlerFlags{std::nullopt, session})) {
        session->stop.store(true);
        (*sessions)->erase(session_id);
        return make_error(std::string(text::COULD_NOT_START));
    }

    if (audio) {
        spawn_source_audio(context, *target, session);
    }
    return Status::success();
}

CaptureSessionTable& capture_sessions() {
    static CaptureSessionTable table;
    return table;
}

void stop_all_capture_sessions() { capture_sessions().stop_all_capture_sessions(); }

namespace {
std::atomic<std::size_t> g_live_sessions{0};
}  // namespace

LiveSessionCount::LiveSessionCount() { g_live_sessions.fetch_add(1); }
LiveSessionCount::~LiveSessionCount() { g_live_sessions.fetch_sub(1); }

bool all_capture_sessions_ended() noexcept { return g_live_sessions.load() == 0; }

}  // namespace talvane::capture
