#pragma once
// The web profile's folders (website data, caches) must take writes, or the program runs and
// silently keeps nothing: cookies, storage and caches are lost at every exit. Internal to the
// shell; event-loop thread.

#include <string>
#include <vector>

namespace talvane::shell::detail {

// Creates each folder when missing and writes a byte into a scratch file there; writes one line
// on standard error for the first folder that does not take it (read-only, full, not a folder).
// The program goes on either way.
void report_unwritable_profile(const std::vector<std::string>& folders);

}  // namespace talvane::shell::detail
