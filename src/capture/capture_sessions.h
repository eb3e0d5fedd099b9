#pragma once
// The session table CAPTURE_SESSIONS and the life of a live share: start, stop, the stop of all
// sessions, heartbeats. The table holds at most one session after each start; a session that
// ended by itself stays in it, stopped, until a stop, a stop of all sessions or the next start.
//
// Threads: the start runs on a blocking-pool thread; stop, stop of all and heartbeat on the
// event-loop thread; all wait for the table's lock, which is held only briefly (a start holds it
// across the creation of its threads, but never waits for them).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_command.h"
#include "capture/capture_context.h"
#include "capture/capture_platform.h"
#include "capture/capture_session.h"
#include "capture/guarded.h"

namespace talvane::capture {

class CaptureSessionTable {
public:
    CaptureSessionTable() = default;
    CaptureSessionTable(const CaptureSessionTable&) = delete;
    CaptureSessionTable& operator=(const CaptureSessionTable&) = delete;

    // Removes `id` and stops its session; an id not in the table does nothing.
    void stop_capture_session(std::string_view id);
    // Stops every session and empties the table.
    void stop_all_capture_sessions();
    // Records the page's heartbeat at `now`; with `frame` it also acknowledges the last video
    // packet. An id not in the table does nothing.
    void record_capture_heartbeat(std::string_view id, bool frame, TimePoint now);

    // What is registered, for whoever needs to look (tests, diagnostics).
    std::vector<std::string> session_ids();
    SessionRef find_session(std::string_view id);

private:
    friend Status start_capture_session(const CaptureContext& context, std::string_view source_id,
                                        std::string session_id, FrameLimits limits, bool audio,
                                        std::shared_ptr<PageChannel> channel);
    using Sessions = std::map<std::string, SessionRef, std::less<>>;
    Guarded<Sessions> m_sessions;
};

// Starts sharing `source_id` as session `session_id`: resolves the source, stops and forgets
// every other session, registers the new one and starts its control thread. The session takes
// over `channel`; a start that fails lets it go without a packet. Blocking; runs on the pool.
Status start_capture_session(const CaptureContext& context, std::string_view source_id, std::string session_id,
                             FrameLimits limits, bool audio, std::shared_ptr<PageChannel> channel);

// The process's table, created on first use.
CaptureSessionTable& capture_sessions();

// Marks every session of the process's table stopped and empties the table; thumbnails go on.
// Called on quit, when the window is hidden and on every allowed navigation. Any thread; waits
// for the table's lock.
void stop_all_capture_sessions();

// True when no session of the process exists any more, shares and thumbnails alike: after
// stop_all_capture_sessions, the moment their "ended" status has gone out and their captures are
// released. Any thread.
bool all_capture_sessions_ended() noexcept;

}  // namespace talvane::capture
