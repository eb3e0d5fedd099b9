#include "notifications/notification_request.h"

#include <algorithm>
#include <optional>
#include <string>

#include "bridge/caller_check.h"
#include "bridge/url_trust.h"
#include "context/sites.h"
#include "url/url.h"

namespace talvane::notifications {

namespace {

constexpr std::string_view kNotificationFailurePrefix = "Could not show a notification: ";
constexpr std::string_view kFriendsPath = "/friends";
constexpr std::string_view kServersPrefix = "/servers/";

// The texts come from the JSON reader and are UTF-8, so every byte that does not continue a
// sequence starts one scalar value.
std::size_t count_characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool is_valid_user_id(std::string_view user_id) {
    return !user_id.empty() && user_id.size() <= NOTIFICATION_USER_ID_MAX_DIGITS &&
           std::all_of(user_id.begin(), user_id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_valid_alert(const Alert& alert) {
    return count_characters(alert.title) <= NOTIFICATION_TITLE_MAX_CHARS &&
           count_characters(alert.body) <= NOTIFICATION_BODY_MAX_CHARS && is_valid_notification_href(alert.href) &&
           is_valid_user_id(alert.user_id);
}

Toast build_toast(const Alert& alert) {
    Toast toast;
    toast.title = alert.title;
    toast.body = alert.body;
    toast.silent = !alert.sound;
    // The link exactly as the page sent it: the click hands this same text back to the page.
    toast.extra_data.emplace(std::string(kHrefKey), alert.href);
    toast.extra_data.emplace(std::string(kUserIdKey), alert.user_id);
    return toast;
}

}  // namespace

bool is_valid_notification_href(std::string_view href) {
    if (href.empty() || href.size() > NOTIFICATION_HREF_MAX_BYTES) {
        return false;
    }
    if (href.front() != '/' || href.starts_with("//")) {
        return false;
    }
    const std::optional<url::Url> base = url::Url::parse("https://" + std::string(context::kSiteAHost));
    if (!base) {
        return false;
    }
    const std::optional<url::Url> resolved = url::Url::parse(href, &*base);
    if (!resolved || !is_official_site_url(*resolved)) {
        return false;
    }
    const std::string path = resolved->pathname();
    return path == kFriendsPath || path.starts_with(kServersPrefix);
}

ErrorAnswer map_notification_show_error(const Status&) { return ErrorAnswer{std::string(kNotificationNotShown)}; }

void show_desktop_notification(ToastFacility& toasts, const CallingWindow& window, const Alert& alert,
                               AnswerNotification answer, const WriteShowFailure& write_failure) {
    if (!is_main_window_on_official_site(window)) {
        answer(ErrorAnswer{std::string(kNotificationsRefused)});
        return;
    }
    if (!is_valid_alert(alert)) {
        answer(ErrorAnswer{std::string(kInvalidNotification)});
        return;
    }
    toasts.show(build_toast(alert), [answer = std::move(answer), write_failure](Status shown) {
        if (!shown) {
            write_failure(std::string(kNotificationFailurePrefix) + shown.error());
            answer(map_notification_show_error(shown));
            return;
        }
        answer(JsonAnswer{nullptr});
    });
}

}  // namespace talvane::notifications
