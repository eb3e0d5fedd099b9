#include "shell/gtk_webview_window.h"

#include <cmath>

#include "base/callback_boundary.h"
#include "glib/event_loop_affinity.h"
#include "shell/app_core.h"
#include "shell/native_webview.h"
#include "shell/permission_prompt.h"
#include "shell/render_node_probe.h"
#include "shell/web_extension_messages.h"
#include "shell/web_extensions.h"
#include "shell/webkit_compat.h"
#include "shell/window_handle.h"

namespace talvane::shell::detail {
namespace {

GtkWebViewWindow* self_of(gpointer data) { return static_cast<GtkWebViewWindow*>(data); }

int logical_pixels(double value) { return static_cast<int>(std::lround(value)); }

GdkRGBA to_gdk(const context::Rgba& colour) {
    return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
}

bridge::PermissionKind permission_kind(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_display_device(media)) {
            return bridge::PermissionKind::display_capture;
        }
        const bool audio = webkit_user_media_permission_is_for_audio_device(media);
        const bool video = webkit_user_media_permission_is_for_video_device(media);
        if (audio && video) {
            return bridge::PermissionKind::microphone_and_camera;
        }
        return video ? bridge::PermissionKind::camera : bridge::PermissionKind::microphone;
    }
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
        return bridge::PermissionKind::notifications;
    }
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
        return bridge::PermissionKind::geolocation;
    }
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
        return bridge::PermissionKind::clipboard_read;
    }
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
        return bridge::PermissionKind::pointer_lock;
    }
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        return bridge::PermissionKind::device_info;
    }
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
        return bridge::PermissionKind::media_key_system;
    }
    return bridge::PermissionKind::other;
}

std::string uri_of(const gchar* uri) { return uri != nullptr ? uri : ""; }

// The extension's notice in a message, if the message is one, well formed.
std::optional<bridge::PermissionNotice> permission_notice_of(WebKitUserMessage* message) {
    const gchar* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (name == nullptr || parameters == nullptr) {
        return std::nullopt;
    }
    if (g_str_equal(name, kPermissionAskedMessage) &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE(kPermissionAskedFormat))) {
        const gchar* kind = nullptr;
        guint64 id = 0;
        g_variant_get(parameters, "(&st)", &kind, &id);
        return bridge::PermissionNotice{bridge::PermissionNotice::Phase::asked, kind, id};
    }
    if (g_str_equal(name, kPermissionSettledMessage) &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE(kPermissionSettledFormat))) {
        return bridge::PermissionNotice{bridge::PermissionNotice::Phase::settled, {}, g_variant_get_uint64(parameters)};
    }
    return std::nullopt;
}

// The site a prompt names: the host of the page's URL, or the URL itself when it has none.
std::string site_of(const std::string& page_url) {
    glib::ErrorSlot error;
    GUri* parsed = g_uri_parse(page_url.c_str(), G_URI_FLAGS_NONE, error.out());
    if (parsed == nullptr) {
        return page_url;
    }
    const gchar* host = g_uri_get_host(parsed);
    std::string site = host != nullptr && host[0] != '\0' ? host : page_url;
    g_uri_unref(parsed);
    return site;
}

}  // namespace

GtkWebViewWindow::GtkWebViewWindow(Environment environment, bridge::WindowSpec window_spec)
    : m_app(environment.app),
      m_environment(std::move(environment)),
      m_spec(std::move(window_spec)),
      m_label(m_spec.settings.label) {}

GtkWebViewWindow::~GtkWebViewWindow() { destroy(); }

Result<std::shared_ptr<GtkWebViewWindow>> GtkWebViewWindow::create(Environment environment, bridge::WindowSpec window_spec) {
    std::shared_ptr<GtkWebViewWindow> core(new GtkWebViewWindow(std::move(environment), std::move(window_spec)));
    if (Status built = core->build(); !built) {
        return make_error(built.error());
    }
    return core;
}

// Task lists and window switchers read the window's own icon (_NET_WM_ICON); set before the window
// maps, so that the first look finds it. By name where the icon theme has the application's icon
// (an installed program), so that a theme of the user's can draw it; else the pictures built in.
void GtkWebViewWindow::set_window_icon() {
    GtkWindow* window = m_window.get();
    const std::string& name = m_environment.icon_name;
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (!name.empty() && theme != nullptr && gtk_icon_theme_has_icon(theme, name.c_str())) {
        gtk_window_set_icon_name(window, name.c_str());
        return;
    }
    std::vector<glib::GObjectPtr<GdkPixbuf>> pixbufs;
    GList* list = nullptr;
    for (const context::RgbaImage& frame : m_environment.icon_frames) {
        GBytes* bytes = g_bytes_new(frame.pixels.data(), frame.pixels.size());
        auto pixbuf = glib::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
            bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(frame.width), static_cast<int>(frame.height),
            static_cast<int>(frame.width * 4)));
        g_bytes_unref(bytes);
        if (pixbuf) {
            list = g_list_append(list, pixbuf.get());
            pixbufs.push_back(std::move(pixbuf));
        }
    }
    if (list != nullptr) {
        // The window takes its own references to the pictures.
        gtk_window_set_icon_list(window, list);
        g_list_free(list);
    }
}

Status GtkWebViewWindow::build() {
    const context::WindowSettings& settings = m_spec.settings;

    auto web_settings = glib::GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(web_settings.get(), settings.devtools ? TRUE : FALSE);
    webkit_settings_set_enable_javascript(web_settings.get(), settings.javascript_disabled ? FALSE : TRUE);
    // getUserMedia for the page's calls; WebRTC where the engine was built with it.
    webkit_settings_set_enable_media_stream(web_settings.get(), TRUE);
    webkit_settings_set_enable_webrtc(web_settings.get(), TRUE);
    // Without a graphics processor the engine's GL compositing runs on Mesa's software rasteriser,
    // which is slower and heavier than the engine's own CPU painting: the first frame of a page
    // the launcher replaces itself with comes about half a second later, with 80 MiB more.
    if (machine_rendering() == Rendering::software) {
        webkit_settings_set_hardware_acceleration_policy(web_settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (Status applied = apply_hidden_page_activity(web_settings.get(), m_spec.hidden_page); !applied) {
        return applied;
    }

    auto content = glib::GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto add_script = [&](const std::string& source, bridge::ScriptFrames frames) {
        if (source.empty()) {
            return;
        }
        WebKitUserScript* script = webkit_user_script_new(
            source.c_str(),
            frames == bridge::ScriptFrames::top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                   : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content.get(), script);
        webkit_user_script_unref(script);
    };
    for (const std::string& source : m_environment.global_page_scripts) {
        add_script(source, bridge::ScriptFrames::top_frame_only);
    }
    for (const bridge::InitScript& script : m_spec.init_scripts) {
        add_script(script.source, script.frames);
    }

    m_view = glib::ref_sink(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_environment.web_context,
                                                   "user-content-manager", content.get(), "settings",
                                                   web_settings.get(), nullptr)));

    m_window = glib::ref_sink(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    GtkWindow* window = m_window.get();
    // The taskbar and the task switcher name the program, never the page: the configured title
    // stays whatever the page sets as document.title.
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_decorated(window, settings.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(window, settings.resizable ? TRUE : FALSE);
    gtk_window_set_deletable(window, settings.closable ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_keep_above(window, settings.always_on_top ? TRUE : FALSE);
    gtk_window_set_keep_below(window, settings.always_on_bottom ? TRUE : FALSE);
    gtk_window_set_accept_focus(window, settings.focusable ? TRUE : FALSE);
    gtk_window_set_default_size(window, logical_pixels(settings.width), logical_pixels(settings.height));
    if (settings.min_width || settings.min_height) {
        GdkGeometry geometry{};
        geometry.min_width = logical_pixels(settings.min_width.value_or(0));
        geometry.min_height = logical_pixels(settings.min_height.value_or(0));
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (settings.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    if (settings.maximized) {
        gtk_window_maximize(window);
    }
    if (settings.fullscreen) {
        gtk_window_fullscreen(window);
    }
    set_window_icon();

    if (settings.background_color) {
        const GdkRGBA colour = to_gdk(*settings.background_color);
        webkit_web_view_set_background_color(m_view.get(), &colour);
        m_css = glib::GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
        glib::GCharPtr text(gdk_rgba_to_string(&colour));
        const std::string css = std::string("window { background-color: ") + text.get() + "; }";
        gtk_css_provider_load_from_data(m_css.get(), css.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                       GTK_STYLE_PROVIDER(m_css.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }

    m_downloads =
        std::make_unique<WebViewDownloads>(webkit_web_view_get_context(m_view.get()), m_view.get(), m_gestures,
                                           m_spec.downloads);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(m_view.get()));
    gtk_widget_show(GTK_WIDGET(m_view.get()));
    if (m_environment.application != nullptr) {
        gtk_application_add_window(m_environment.application, window);
    }
    connect_signals();

    {
        std::lock_guard lock(m_url_mutex);
        m_url = m_environment.first_page_url;
    }
    webkit_web_view_load_uri(m_view.get(), m_environment.first_page_url.c_str());

    if (settings.visible) {
        gtk_widget_show(GTK_WIDGET(window));
        if (settings.focus) {
            present_window(window);
        }
    }
    return Status::success();
}

void GtkWebViewWindow::connect_signals() {
    gpointer self = this;
    GtkWidget* window = GTK_WIDGET(m_window.get());
    GtkWidget* view = GTK_WIDGET(m_view.get());
    m_connections.emplace_back(window, "delete-event", G_CALLBACK(on_delete_event), self);
    m_connections.emplace_back(window, "destroy", G_CALLBACK(on_destroy), self);
    m_connections.emplace_back(window, "window-state-event", G_CALLBACK(on_window_state), self);
    m_connections.emplace_back(window, "focus-in-event", G_CALLBACK(on_focus_in), self);
    m_connections.emplace_back(window, "focus-out-event", G_CALLBACK(on_focus_out), self);
    m_connections.emplace_back(view, "button-press-event", G_CALLBACK(on_button_press), self);
    m_connections.emplace_back(view, "key-press-event", G_CALLBACK(on_key_press), self);
    m_connections.emplace_back(view, "notify::uri", G_CALLBACK(on_uri_changed), self);
    m_connections.emplace_back(view, "decide-policy", G_CALLBACK(on_decide_policy), self);
    m_connections.emplace_back(view, "permission-request", G_CALLBACK(on_permission_request), self);
    m_connections.emplace_back(view, "user-message-received", G_CALLBACK(on_user_message), self);
    m_connections.emplace_back(view, "load-failed", G_CALLBACK(on_load_failed), self);
    m_connections.emplace_back(view, "load-changed", G_CALLBACK(on_load_changed), self);
    m_connections.emplace_back(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), self);
    m_connections.emplace_back(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness_changed), self);
    m_connections.emplace_back(view, "context-menu", G_CALLBACK(on_context_menu), self);
    m_connections.emplace_back(view, "create", G_CALLBACK(on_create), self);
}

void GtkWebViewWindow::destroy() {
    m_connections.clear();
    m_downloads.reset();
    if (m_window) {
        gtk_widget_destroy(GTK_WIDGET(m_window.get()));
    }
    m_view.reset();
    m_window.reset();
    m_css.reset();
}

std::string GtkWebViewWindow::url() const {
    std::lock_guard lock(m_url_mutex);
    return m_url;
}

Status GtkWebViewWindow::require_alive() const {
    glib::assert_on_event_loop();
    if (!alive()) {
        return make_error("the window " + m_label + " has been destroyed");
    }
    return Status::success();
}

Status GtkWebViewWindow::show() {
    return when_alive([&] { gtk_widget_show(GTK_WIDGET(m_window.get())); });
}

Status GtkWebViewWindow::hide() {
    return when_alive([&] { gtk_widget_hide(GTK_WIDGET(m_window.get())); });
}

Status GtkWebViewWindow::unminimize() {
    return when_alive([&] {
        // Also clears GTK's memory of an iconified state, so a hidden window is mapped normal.
        gtk_window_deiconify(m_window.get());
    });
}

Status GtkWebViewWindow::minimize() {
    return when_alive([&] { gtk_window_iconify(m_window.get()); });
}

Status GtkWebViewWindow::set_focus() {
    return when_alive([&] { present_window(m_window.get()); });
}

Status GtkWebViewWindow::toggle_maximize() {
    return when_alive([&] {
        if (gtk_window_is_maximized(m_window.get())) {
            gtk_window_unmaximize(m_window.get());
        } else {
            gtk_window_maximize(m_window.get());
        }
    });
}

Status GtkWebViewWindow::start_dragging() {
    if (Status status = require_alive(); !status) return status;
    if (!m_last_press) {
        return make_error("no mouse button has been pressed in the window");
    }
    gtk_window_begin_move_drag(m_window.get(), static_cast<gint>(m_last_press->button), m_last_press->x_root,
                               m_last_press->y_root, m_last_press->time);
    return Status::success();
}

Status GtkWebViewWindow::close() {
    return when_alive([&] {
        // Same path as the window manager's close: delete-event, which the listener may refuse.
        gtk_window_close(m_window.get());
    });
}

Status GtkWebViewWindow::eval(const std::string& script) {
    return when_alive([&] { evaluate_script(m_view.get(), script); });
}

Status GtkWebViewWindow::navigate(const std::string& url) {
    return when_alive([&] { webkit_web_view_load_uri(m_view.get(), url.c_str()); });
}

Status GtkWebViewWindow::set_context_menus_enabled(bool enabled) {
    return when_alive([&] { m_context_menus_enabled = enabled; });
}

Status GtkWebViewWindow::set_error_page_enabled(bool enabled) {
    return when_alive([&] { m_error_page_enabled = enabled; });
}

Status GtkWebViewWindow::set_load_completed_hook(bridge::LoadCompletedHook hook) {
    return when_alive([&] { m_load_completed = std::move(hook); });
}

Status GtkWebViewWindow::set_web_process_terminated_hook(bridge::WebProcessTerminatedHook hook) {
    return when_alive([&] { m_web_process_terminated = std::move(hook); });
}

Status GtkWebViewWindow::set_web_process_responsiveness_hook(bridge::WebProcessResponsivenessHook hook) {
    return when_alive([&] { m_web_process_responsiveness = std::move(hook); });
}

Status GtkWebViewWindow::terminate_web_process() {
    return when_alive([&] { webkit_web_view_terminate_web_process(m_view.get()); });
}

Status GtkWebViewWindow::with_webview(const std::function<void(NativeWebView&)>& routine) {
    if (Status status = require_alive(); !status) return status;
    NativeWebView native(m_window.get(), m_view.get());
    routine(native);
    return Status::success();
}

void GtkWebViewWindow::notify_listener(bridge::WindowEventKind kind, bool* close_prevented) {
    std::shared_ptr<AppCore> app = m_app.lock();
    if (!app) {
        return;
    }
    WindowHandle window(shared_from_this());
    bridge::WindowEvent event(kind);
    app->dispatch_window_event(window, event);
    if (close_prevented != nullptr) {
        *close_prevented = event.close_prevented();
    }
}

gboolean GtkWebViewWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    bool prevented = false;
    // A listener that failed cannot have meant to lose the window.
    const bool notified = run_at_callback_boundary("window delete-event signal", [&] {
        self_of(data)->notify_listener(bridge::WindowEventKind::close_requested, &prevented);
    });
    return prevented || !notified ? TRUE : FALSE;
}

void GtkWebViewWindow::on_destroy(GtkWidget*, gpointer data) {
    GtkWebViewWindow* self = self_of(data);
    // The application drops its reference below; keep this object alive until we return.
    std::shared_ptr<GtkWebViewWindow> keep = self->shared_from_this();
    self->m_connections.clear();
    self->m_downloads.reset();
    self->m_view.reset();
    self->m_window.reset();
    run_at_callback_boundary("window destroy signal", [&] {
        self->notify_listener(bridge::WindowEventKind::destroyed, nullptr);
        if (std::shared_ptr<AppCore> app = self->m_app.lock()) {
            app->forget_window(self->m_label);
        }
    });
}

gboolean GtkWebViewWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    self_of(data)->m_maximized.store((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
    return FALSE;
}

gboolean GtkWebViewWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    run_at_callback_boundary("window focus-in signal", [&] {
        self_of(data)->notify_listener(bridge::WindowEventKind::focused, nullptr);
    });
    return FALSE;
}

gboolean GtkWebViewWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    run_at_callback_boundary("window focus-out signal", [&] {
        self_of(data)->notify_listener(bridge::WindowEventKind::unfocused, nullptr);
    });
    return FALSE;
}

gboolean GtkWebViewWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->type == GDK_BUTTON_PRESS) {
        GtkWebViewWindow* self = self_of(data);
        self->m_last_press = ButtonPress{event->button, static_cast<gint>(event->x_root),
                                         static_cast<gint>(event->y_root), event->time};
        self->report_user_input();
    }
    return FALSE;  // the page still gets the click
}

gboolean GtkWebViewWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (event->type == GDK_KEY_PRESS) {
        self_of(data)->report_user_input();
    }
    return FALSE;  // the page still gets the key
}

// The press reaches the hook before the view hands it to the page, so a request that the page
// makes in answer to it always finds it counted.
void GtkWebViewWindow::report_user_input() {
    if (m_spec.on_user_input) {
        run_at_callback_boundary("web view input event", [&] { m_spec.on_user_input(); });
    }
}

void GtkWebViewWindow::on_uri_changed(GObject*, GParamSpec*, gpointer data) {
    GtkWebViewWindow* self = self_of(data);
    const gchar* uri = webkit_web_view_get_uri(self->m_view.get());
    std::lock_guard lock(self->m_url_mutex);
    self->m_url = uri != nullptr ? uri : "";
}

gboolean GtkWebViewWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
    GtkWebViewWindow* self = self_of(data);
    const std::optional<gboolean> decided =
        run_at_callback_boundary("web view decide-policy signal", std::nullopt, [&]() -> std::optional<gboolean> {
            switch (type) {
                case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: return self->decide_navigation_action(decision);
                case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: return self->decide_response(decision);
                case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
                    // Let it through to `create`, which sees every new-window request and refuses it.
                    return FALSE;
            }
            return FALSE;
        });
    if (decided) {
        return *decided;
    }
    // A hook that failed decides nothing: refuse rather than let an unchecked page in.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The action does not say which frame navigates, so nothing is refused here: a child frame's
// navigation is never put to the guard. Only the autoplay policy is set, from the target URL; a
// child frame's navigation to another origin leaves the page's autoplay as it was (measured).
bool GtkWebViewWindow::decide_navigation_action(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    m_gestures.note(uri_of(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))),
                    webkit_navigation_action_is_user_gesture(action) != FALSE, NavigationGestures::Clock::now());
    if (!m_spec.on_autoplay) {
        return false;
    }
    const std::string url = uri_of(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    const WebKitAutoplayPolicy autoplay = m_spec.on_autoplay(url) ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY;
    auto policies = glib::GObjectPtr<WebKitWebsitePolicies>::adopt(
        webkit_website_policies_new_with_policies("autoplay", autoplay, nullptr));
    webkit_policy_decision_use_with_policies(decision, policies.get());
    return true;
}

// The response of the top-level document's main resource: the first point where WebKit says a
// navigation is the main frame's. Ignoring it cancels the load (reported to load-failed as
// interrupted by a policy change).
bool GtkWebViewWindow::decide_response(WebKitPolicyDecision* decision) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (m_spec.on_navigation && webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
        const std::string url =
            uri_of(webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response_decision)));
        if (guard_navigation(url) == bridge::NavigationVerdict::block) {
            webkit_policy_decision_ignore(decision);
            return true;
        }
    }
    // An attachment, in any frame, is a download that the window's hooks judge.
    return m_downloads && m_downloads->decide_response(decision);
}

bridge::NavigationVerdict GtkWebViewWindow::guard_navigation(const std::string& url) const {
    return m_spec.on_navigation(url, m_gestures.carried(url, NavigationGestures::Clock::now()));
}

gboolean GtkWebViewWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    GtkWebViewWindow* self = self_of(data);
    const std::optional<gboolean> handled =
        run_at_callback_boundary("web view permission-request signal", std::nullopt, [&]() -> std::optional<gboolean> {
            if (!self->m_spec.on_permission) {
                return FALSE;
            }
            const bridge::PermissionRequest asked{permission_kind(request), self->url(),
                                          frame_guard_running(self->m_environment.web_context)};
            switch (self->m_spec.on_permission(asked)) {
                case bridge::PermissionVerdict::allow:
                    webkit_permission_request_allow(request);
                    return TRUE;
                case bridge::PermissionVerdict::deny:
                    webkit_permission_request_deny(request);
                    return TRUE;
                case bridge::PermissionVerdict::engine_default:
                    // WebKitGTK has no prompt of its own; the shell asks.
                    ask_for_permission(self->m_window.get(), request, site_of(asked.page_url));
                    return TRUE;
            }
            __builtin_unreachable();
        });
    if (handled) {
        return *handled;
    }
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean GtkWebViewWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    GtkWebViewWindow* self = self_of(data);
    const std::optional<bridge::PermissionNotice> notice = permission_notice_of(message);
    if (!notice) {
        return FALSE;
    }
    run_at_callback_boundary("web view user-message-received signal", [&] {
        if (self->m_spec.on_permission_notice) {
            self->m_spec.on_permission_notice(*notice);
        }
    });
    return TRUE;
}

bridge::MainLoadFailure GtkWebViewWindow::classify_load_failure(const std::string& failing_uri, const GError* error) {
    if (error != nullptr && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        return bridge::MainLoadFailure::cancelled;
    }
    if (error != nullptr &&
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        return bridge::MainLoadFailure::interrupted_by_policy_change;
    }
    // A URL that never got a response (a mail link, a scheme WebKit cannot show, a host that does
    // not answer) meets the guard here; a URL it refuses was dealt with and counts as cancelled.
    if (m_spec.on_navigation && guard_navigation(failing_uri) == bridge::NavigationVerdict::block) {
        return bridge::MainLoadFailure::refused_by_guard;
    }
    return bridge::MainLoadFailure::failed;
}

void GtkWebViewWindow::report_load_completed(std::optional<bridge::MainLoadFailure> failure) {
    if (m_load_completed) {
        m_load_completed(failure);
    }
}

gboolean GtkWebViewWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                    gpointer data) {
    GtkWebViewWindow* self = self_of(data);
    run_at_callback_boundary("web view load-failed signal", [&] {
        const bridge::MainLoadFailure failure = self->classify_load_failure(uri_of(failing_uri), error);
        self->m_load_failed = true;
        self->report_load_completed(failure);
    });
    // TRUE keeps WebKit's own error page away.
    return self->m_error_page_enabled ? FALSE : TRUE;
}

void GtkWebViewWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    GtkWebViewWindow* self = self_of(data);
    run_at_callback_boundary("web view load-changed signal", [&] {
        if (event == WEBKIT_LOAD_STARTED) {
            self->m_load_failed = false;
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            self->check_commit();
        } else if (event == WEBKIT_LOAD_FINISHED && !self->m_load_failed) {
            self->report_load_completed(std::nullopt);
        }
    });
}

void GtkWebViewWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer data) {
    GtkWebViewWindow* self = self_of(data);
    run_at_callback_boundary("web view web-process-terminated signal", [&] {
        if (self->m_web_process_terminated) {
            self->m_web_process_terminated(web_process_termination_reason(reason));
        }
    });
}

void GtkWebViewWindow::on_responsiveness_changed(GObject*, GParamSpec*, gpointer data) {
    GtkWebViewWindow* self = self_of(data);
    run_at_callback_boundary("web view is-web-process-responsive notification", [&] {
        if (self->m_web_process_responsiveness) {
            self->m_web_process_responsiveness(webkit_web_view_get_is_web_process_responsive(self->m_view.get()));
        }
    });
}

namespace {

// A committed document to leave, handed to the event loop: the window may be gone by then.
struct LeaveCommit {
    std::weak_ptr<GtkWebViewWindow> core;
    bridge::CommitVerdict verdict;
};

void free_leave_commit(gpointer leave) { delete static_cast<LeaveCommit*>(leave); }

}  // namespace

void GtkWebViewWindow::check_commit() {
    if (!m_spec.on_commit) {
        return;
    }
    const std::string committed = uri_of(webkit_web_view_get_uri(m_view.get()));
    std::optional<std::string> back_url;
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(m_view.get());
    if (WebKitBackForwardListItem* back = webkit_back_forward_list_get_back_item(history); back != nullptr) {
        back_url = uri_of(webkit_back_forward_list_item_get_uri(back));
    }
    const bridge::CommitVerdict verdict = m_spec.on_commit(committed, back_url);
    if (verdict == bridge::CommitVerdict::keep) {
        return;
    }
    // Left from the event loop rather than from inside WebKit's own load signal.
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, &GtkWebViewWindow::on_leave_commit, new LeaveCommit{weak_from_this(), verdict},
                    free_leave_commit);
}

gboolean GtkWebViewWindow::on_leave_commit(gpointer data) {
    const auto* leave = static_cast<const LeaveCommit*>(data);
    const std::shared_ptr<GtkWebViewWindow> self = leave->core.lock();
    if (!self || !self->alive()) {
        return G_SOURCE_REMOVE;
    }
    WebKitWebView* view = self->m_view.get();
    if (leave->verdict == bridge::CommitVerdict::go_back && webkit_web_view_can_go_back(view)) {
        webkit_web_view_go_back(view);
    } else {
        webkit_web_view_load_uri(view, self->m_environment.first_page_url.c_str());
    }
    return G_SOURCE_REMOVE;
}

gboolean GtkWebViewWindow::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                     gpointer data) {
    return self_of(data)->m_context_menus_enabled ? FALSE : TRUE;
}

GtkWidget* GtkWebViewWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    GtkWebViewWindow* self = self_of(data);
    run_at_callback_boundary("web view create signal", [&] {
        if (self->m_spec.on_new_window) {
            (void)self->m_spec.on_new_window(
                uri_of(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))),
                webkit_navigation_action_is_user_gesture(action) != FALSE);
        }
    });
    // No new web view: the request is refused whatever the hook did.
    return nullptr;
}

}  // namespace talvane::shell::detail
