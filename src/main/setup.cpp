#include "main/setup.h"

#include <memory>

#include "bridge/window_tray.h"
#include "context/build_settings.h"
#include "context/semantic_version.h"
#include "policy/page_scripts.h"
#include "policy/webview_hooks.h"

namespace talvane::app {

Status setup_application(const std::shared_ptr<bridge::AppShell>& app) {
    if (Status registered = app->register_notification_activation(); !registered) {
        return registered;
    }

    Result<bridge::MenuItem> show = app->create_menu_item(std::string(bridge::kShowItemId), std::string(bridge::kShowItemText), true,
                                                         std::nullopt);
    if (!show) {
        return make_error(show.error());
    }
    Result<bridge::MenuItem> quit = app->create_menu_item(std::string(bridge::kQuitItemId), std::string(bridge::kQuitItemText), true,
                                                         std::nullopt);
    if (!quit) {
        return make_error(quit.error());
    }
    Result<bridge::MenuItem> separator = app->create_separator();
    if (!separator) {
        return make_error(separator.error());
    }
    Result<bridge::Menu> menu = app->create_menu({*show, *separator, *quit});
    if (!menu) {
        return make_error(menu.error());
    }

    const context::AppContext& context = app->context();
    if (!context.default_window_icon) {
        return make_error(std::string(kMissingTrayIcon));
    }
    bridge::TrayIconOptions tray;
    tray.id = std::string(bridge::kTrayIconId);
    tray.icon = *context.default_window_icon;
    tray.tooltip = std::string(bridge::kTrayTooltip);
    tray.menu = std::move(*menu);
    tray.menu_on_left_click = false;
    // The handlers share the application with the shell, which keeps the tray until the end.
    tray.on_menu_event = [app](const std::string& item_id) { bridge::handle_tray_menu_event(*app, item_id); };
    tray.on_icon_event = [app](const bridge::TrayIconEvent& event) { bridge::handle_tray_icon_event(*app, event); };
    if (Status built = app->build_tray_icon(std::move(tray)); !built) {
        return built;
    }

    if (context.settings.windows.empty()) {
        return make_error(std::string(kNoWindowEntry));
    }
    bridge::WindowSpec window_spec;
    window_spec.settings = context.settings.windows.front();
    window_spec.init_scripts.push_back(
        {policy::format_desktop_flags_script(context::to_string(context.package.version), context::build::kPlatform),
         bridge::ScriptFrames::top_frame_only});
    window_spec.init_scripts.push_back({std::string(policy::WINDOW_CONTROLS_SCRIPT), bridge::ScriptFrames::top_frame_only});
    const policy::MainWebViewPolicy policy = policy::main_webview_policy(app);
    window_spec.on_navigation = [policy](const std::string& url, bool user_gesture) {
        return policy::guard_navigation(policy, url, user_gesture);
    };
    window_spec.on_new_window = [policy](const std::string& url, bool user_gesture) {
        return policy::handle_new_window(policy, url, user_gesture);
    };
    window_spec.on_user_input = [policy] { policy::note_user_input(policy); };
    // Where a download goes is the shell's (build_window); whether it may start is the policy's.
    window_spec.downloads.may_start = [policy](const std::string&, bool user_gesture) {
        return policy::may_download(policy, user_gesture);
    };
    // Shared by the hooks of `main`, all on the event-loop thread, for the life of the window.
    auto asked = std::make_shared<policy::AskedRequests>();
    window_spec.on_permission = [asked](const bridge::PermissionRequest& request) {
        return policy::answer_permission_request(request, *asked);
    };
    window_spec.on_permission_notice = [asked](const bridge::PermissionNotice& notice) {
        policy::note_permission_notice(notice, *asked);
    };
    window_spec.on_autoplay = [](const std::string& url) { return policy::allow_autoplay(url); };
    window_spec.on_commit = [policy, asked](const std::string& url, const std::optional<std::string>& back_url) {
        asked->forget_all();
        return policy::guard_commit(policy, url, back_url);
    };
    window_spec.hidden_page = kMainHiddenPageActivity;
    Result<std::shared_ptr<bridge::ShellWindow>> window = app->build_window(std::move(window_spec));
    if (!window) {
        return make_error(window.error());
    }

    Result<std::string> url = (*window)->url();
    if (!url) {
        return make_error(url.error());
    }
    if (Status handed = app->apply_webview_input_privacy(**window, *url); !handed) {
        return handed;
    }
    app->report_taskbar_toolbar(**window);
    return Status::success();
}

void on_second_instance(bridge::AppShell& app, std::vector<std::string>, std::string) { bridge::show_main_window(app); }

}  // namespace talvane::app
