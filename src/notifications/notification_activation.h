#pragma once
// Routing of a click on a desktop notification back into the page. Placeholder until desktop
// notifications land: nothing is registered yet, so registration always succeeds.

#include "base/result.h"

namespace talvane::notifications {

// Installs the activation handler of the toast facility. Event-loop thread, once, during setup.
Status register_notification_activation();

}  // namespace talvane::notifications
