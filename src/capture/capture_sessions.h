#pragma once
// The process-wide table of capture sessions. Placeholder until screen capture lands: there are
// no sessions yet, so stopping them all has nothing to do.

namespace talvane::capture {

// Marks every session of the table stopped and empties the table. Any thread; waits for the
// table's lock.
void stop_all_capture_sessions();

}  // namespace talvane::capture
