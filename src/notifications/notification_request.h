#pragma once
// The page's notification requests: the caller check, the size limits, the link rule and the one
// toast each accepted request becomes. Nothing is kept between requests.

#include <cstddef>
#include <functional>
#include <string_view>

#include "bridge/json_args.h"
#include "bridge/page_command.h"
#include "notifications/toast_facility.h"

namespace talvane::notifications {

// Characters are Unicode scalar values of the UTF-8 text, not bytes or UTF-16 units.
inline constexpr std::size_t NOTIFICATION_TITLE_MAX_CHARS = 120;
inline constexpr std::size_t NOTIFICATION_BODY_MAX_CHARS = 500;
inline constexpr std::size_t NOTIFICATION_HREF_MAX_BYTES = 256;
inline constexpr std::size_t NOTIFICATION_USER_ID_MAX_DIGITS = 20;

inline constexpr std::string_view kNotificationsRefused = "Notifications are only available in Talvane.";
inline constexpr std::string_view kInvalidNotification = "Invalid notification.";
inline constexpr std::string_view kNotificationNotShown = "Windows could not show this notification.";

// The extra-data keys of a toast.
inline constexpr std::string_view kHrefKey = "href";
inline constexpr std::string_view kUserIdKey = "userId";

// True for a link inside an official site that leads to "/friends" or below "/servers/": the
// link is resolved against site A's origin by the WHATWG rules, must stay on an official site,
// and its resolved path is compared exactly; query and fragment play no part. Any thread.
bool is_valid_notification_href(std::string_view href);

// The answer for a toast the facility could not show; the facility's own reason is dropped.
ErrorAnswer map_notification_show_error(const Status& shown);

// Where the answer of one show_desktop_notification goes; called exactly once.
using AnswerNotification = std::function<void(PageAnswer answer)>;

// Where the line for a toast the facility could not show goes (one line, no line break): the
// program's standard error through a FailureLineThrottle with kShowFailureSummary, since a page
// can ask for a thousand toasts at once.
using WriteShowFailure = std::function<void(std::string_view line)>;

// The summary of show failures after the first of a burst: prefix, count, suffix.
inline constexpr std::string_view kShowFailureSummaryPrefix = "Could not show ";
inline constexpr std::string_view kShowFailureSummarySuffix = " more notifications in the last second";

// The body of the page command show_desktop_notification. Event-loop thread, which it never
// holds: a refusal is answered before it returns, an accepted toast once the facility reports it
// shown or failed. A failure of the facility goes to `write_failure` with its own reason; the page
// gets only its sentence.
void show_desktop_notification(ToastFacility& toasts, const CallingWindow& window, const Alert& alert,
                               AnswerNotification answer, const WriteShowFailure& write_failure);

}  // namespace talvane::notifications
