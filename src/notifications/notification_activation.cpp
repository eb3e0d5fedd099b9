#include "notifications/notification_activation.h"

namespace talvane::notifications {

Status register_notification_activation() { return Status::success(); }

}  // namespace talvane::notifications
