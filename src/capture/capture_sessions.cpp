#include "capture/capture_sessions.h"

namespace talvane::capture {

void stop_all_capture_sessions() {}

}  // namespace talvane::capture
