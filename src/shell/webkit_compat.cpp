/*
 * Wraps the WebKitGTK 4.1 calls the shell needs. It builds a persistent web context with its
 * sandbox on and an SQLite cookie file, turns off engine features so hidden pages keep their
 * timers or animations, turns a web process's termination reason into text, and runs scripts in a
 * view without waiting for their result. The build stops on WebKit older than 2.42.
 */
#include "shell/webkit_compat.h"

#include <vector>

#include "shell/cookie_store.h"

#if !WEBKIT_CHECK_VERSION(2, 42, 0)
#error "WebKitGTK 2.42 or later is needed (feature toggles for background timer throttling)"
#endif

namespace talvane::shell::detail {
namespace {

// Turns off the named engine features; fails when this WebKit lacks one of them.
Status disable_features(WebKitSettings* settings, std::initializer_list<std::string_view> identifiers) {
    WebKitFeatureList* list = webkit_settings_get_all_features();
    // found[i] marks the i-th wanted identifier, in the order of the initializer list; every
    // feature of the engine is compared with every wanted name.
    std::vector<bool> found(identifiers.size(), false);
    for (gsize i = 0; i < webkit_feature_list_get_length(list); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(list, i);
        std::string_view id = webkit_feature_get_identifier(feature);
        std::size_t index = 0;
        for (std::string_view wanted : identifiers) {
            if (id == wanted) {
                // A matching feature is switched off at once, so when another name turns out
                // missing the ones already found stay off.
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
                found[index] = true;
            }
            ++index;
        }
    }
    // The list is released before the check below, so the error path does not keep it.
    webkit_feature_list_unref(list);
    std::size_t index = 0;
    for (std::string_view wanted : identifiers) {
        // Only the first missing name is reported: with {"A", "B"} and an engine that has neither,
        // the error names A.
        if (!found[index++]) {
            return make_error("this WebKit has no feature " + std::string(wanted));
        }
    }
    return Status::success();
}

}  // namespace

glib::GObjectPtr<WebKitWebContext> new_persistent_web_context(const std::string& data_directory,
                                                        const std::string& cache_directory) {
    // WebKitGTK 4.1: the website data manager carries the folders (6.0 moved them to
    // WebKitNetworkSession).
    auto manager = glib::GObjectPtr<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_directory.c_str(),
                     "base-cache-directory", cache_directory.c_str(), nullptr)));
    auto context = glib::GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
    // WebKitGTK 4.1 keeps cookies in memory unless told where to store them (6.0 asks the
    // WebKitNetworkSession's cookie manager the same).
    WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(context.get());
    const std::string store_name(kCookieStoreName);
    glib::GCharPtr cookie_file(g_build_filename(data_directory.c_str(), store_name.c_str(), nullptr));
    // The cookie file sits inside the data directory under the store's name, so cookies live as
    // long as the rest of the website data.
    webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
    return context;
}

Status apply_hidden_page_activity(WebKitSettings* settings, const bridge::HiddenPageActivity& activity) {
    // When the timer features fail, the function returns before the animation flag is looked at,
    // so it is left as WebKit's default.
    if (activity.full_rate_timers) {
        // WebKit throttles DOM timers of hidden pages and coalesces nested timers; both off keeps
        // setInterval at its asked rate.
        if (Status applied = disable_features(settings, {"HiddenPageDOMTimerThrottling", "DOMTimersThrottling"});
            !applied) {
            return applied;
        }
    }
    if (activity.running_animations) {
        return disable_features(settings, {"HiddenPageCSSAnimationSuspension"});
    }
    return Status::success();
}

std::string web_process_termination_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it exceeded its memory limit";
        // 2.34 and later.
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "the program ended it";
    }
    // Reached by values outside the three cases: a reason of 5 gives "reason 5".
    return "reason " + std::to_string(static_cast<int>(reason));
}

// There is no cancellable and no callback, so the script's result and any error are dropped.
void evaluate_script(WebKitWebView* view, const std::string& script) {
    // 2.40 and later; run_javascript() before that.
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace talvane::shell::detail
