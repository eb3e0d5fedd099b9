#pragma once
// The update found by the last check, shared by the two update commands. Placeholder until
// self-update lands: created empty at start-up and registered with the shell as shared state.

namespace talvane::updates {

struct PendingUpdate {};

}  // namespace talvane::updates
