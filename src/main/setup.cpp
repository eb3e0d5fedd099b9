#include "main/setup.h"

#include <memory>

#include "bridge/window_tray.h"
#include "context/build_settings.h"
#include "context/semantic_version.h"
#include "policy/page_scripts.h"
#include "policy/webview_hooks.h"

namespace talvane::app {

Status setup_application(const std::shared_ptr<AppShell>& app) {
    if (Status registered = app->register_notification_activation(); !registered) {
        return registered;
    }

    Result<shell::MenuItem> show = app->create_menu_item(std::string(kShowItemId), std::string(kShowItemText), true,
                                                         std::nullopt);
    if (!show) {
        return make_error(show.error());
    }
    Result<shell::MenuItem> quit = app->create_menu_item(std::string(kQuitItemId), std::string(kQuitItemText), true,
                                                         std::nullopt);
    if (!quit) {
        return make_error(quit.error());
    }
    Result<shell::MenuItem> separator = app->create_separator();
    if (!separator) {
        return make_error(separator.error());
    }
    Result<shell::Menu> menu = app->create_menu({*show, *separator, *quit});
    if (!menu) {
        return make_error(menu.error());
    }

    const context::AppContext& context = app->context();
    if (!context.default_window_icon) {
        return make_error(std::string(kMissingTrayIcon));
    }
    shell::TrayIconOptions tray;
    tray.id = std::string(kTrayIconId);
    tray.icon = *context.default_window_icon;
    tray.tooltip = std::string(kTrayTooltip);
    tray.menu = std::move(*menu);
    tray.menu_on_left_click = false;
    // The handlers share the application with the shell, which keeps the tray until the end.
    tray.on_menu_event = [app](const std::string& item_id) { handle_tray_menu_event(*app, item_id); };
    tray.on_icon_event = [app](const shell::TrayIconEvent& event) { handle_tray_icon_event(*app, event); };
    if (Status built = app->build_tray_icon(std::move(tray)); !built) {
        return built;
    }

    if (context.settings.windows.empty()) {
        return make_error(std::string(kNoWindowEntry));
    }
    shell::WindowSpec window_spec;
    window_spec.settings = context.settings.windows.front();
    window_spec.init_scripts.push_back(
        {format_desktop_flags_script(context::to_string(context.package.version), context::build::kPlatform),
         shell::ScriptFrames::top_frame_only});
    window_spec.init_scripts.push_back({std::string(WINDOW_CONTROLS_SCRIPT), shell::ScriptFrames::top_frame_only});
    const MainWebViewPolicy policy = main_webview_policy(app);
    window_spec.on_navigation = [policy](const std::string& url, bool user_gesture) {
        return guard_navigation(policy, url, user_gesture);
    };
    window_spec.on_new_window = [policy](const std::string& url, bool user_gesture) {
        return handle_new_window(policy, url, user_gesture);
    };
    window_spec.on_user_input = [policy] { note_user_input(policy); };
    // Where a download goes is the shell's (build_window); whether it may start is the policy's.
    window_spec.downloads.may_start = [policy](const std::string&, bool user_gesture) {
        return may_download(policy, user_gesture);
    };
    // Shared by the hooks of `main`, all on the event-loop thread, for the life of the window.
    auto asked = std::make_shared<AskedRequests>();
    window_spec.on_permission = [asked](const shell::PermissionRequest& request) {
        return answer_permission_request(request, *asked);
    };
    window_spec.on_permission_notice = [asked](const shell::PermissionNotice& notice) {
        note_permission_notice(notice, *asked);
    };
    window_spec.on_autoplay = [](const std::string& url) { return allow_autoplay(url); };
    window_spec.on_commit = [policy, asked](const std::string& url, const std::optional<std::string>& back_url) {
        asked->forget_all();
        return guard_commit(policy, url, back_url);
    };
    window_spec.hidden_page = kMainHiddenPageActivity;
    Result<std::shared_ptr<ShellWindow>> window = app->build_window(std::move(window_spec));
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

void on_second_instance(AppShell& app, std::vector<std::string>, std::string) { show_main_window(app); }

}  // namespace talvane::app
