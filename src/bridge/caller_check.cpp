#include "bridge/caller_check.h"

#include <optional>
#include <string>

#include "bridge/url_trust.h"
#include "url/url.h"

namespace talvane {

bool is_main_window_on_official_site(const CallingWindow& window) {
    if (window.label() != kMainWindowLabel) {
        return false;
    }
    const std::optional<std::string> current = window.current_url();
    if (!current) {
        return false;
    }
    const std::optional<url::Url> parsed = url::Url::parse(*current);
    return parsed && is_official_site_url(*parsed);
}

}  // namespace talvane
