#pragma once
// The program's one toast facility, for the command body that shows toasts and the activation
// listener that start-up registers. Free of GLib.

#include "notifications/toast_facility.h"

namespace talvane::notifications::fdo {

// Made on the first call, on the event-loop thread (see fdo_toast_facility.h), and kept for the
// rest of the process.
ToastFacility& process_toast_facility();

}  // namespace talvane::notifications::fdo
