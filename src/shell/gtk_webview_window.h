#pragma once
// The GTK window and WebKit web view behind a WindowHandle, with their signal handlers.
// Internal to the shell. Built, used and torn down on the event-loop thread; only url(),
// is_maximized() and label() may be read from other threads.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "bridge/shell_types.h"
#include "glib/glib_handles.h"
#include "shell/navigation_gestures.h"
#include "shell/webview_downloads.h"

namespace talvane::shell::detail {

class AppCore;

class GtkWebViewWindow : public std::enable_shared_from_this<GtkWebViewWindow> {
public:
    struct Environment {
        std::weak_ptr<AppCore> app;
        GtkApplication* application = nullptr;
        WebKitWebContext* web_context = nullptr;
        std::vector<std::string> global_page_scripts;  // injected before the window's own scripts
        std::string first_page_url;                    // settings.url resolved against the local origin
        // The application icon: its name in the icon theme, and the pictures the program carries,
        // for when the theme has no icon of that name (a program run from its build tree).
        std::string icon_name;
        std::vector<context::RgbaImage> icon_frames;
    };

    static Result<std::shared_ptr<GtkWebViewWindow>> create(Environment environment, bridge::WindowSpec window_spec);
    ~GtkWebViewWindow();
    GtkWebViewWindow(const GtkWebViewWindow&) = delete;
    GtkWebViewWindow& operator=(const GtkWebViewWindow&) = delete;

    const std::string& label() const noexcept { return m_label; }
    std::shared_ptr<AppCore> app() const { return m_app.lock(); }
    std::string url() const;
    bool is_maximized() const noexcept { return m_maximized.load(); }
    bool alive() const noexcept { return m_window.get() != nullptr; }

    // Event-loop thread only; each fails once the window is destroyed.
    Status show();
    Status hide();
    Status unminimize();
    Status minimize();
    Status set_focus();
    Status toggle_maximize();
    Status start_dragging();
    Status close();
    Status eval(const std::string& script);
    Status navigate(const std::string& url);
    Status with_webview(const std::function<void(NativeWebView&)>& routine);
    // The web view's default context menus and built-in error page (both on at first), and the
    // hook told of every completed top-level navigation.
    Status set_context_menus_enabled(bool enabled);
    Status set_error_page_enabled(bool enabled);
    Status set_load_completed_hook(bridge::LoadCompletedHook hook);
    Status set_web_process_terminated_hook(bridge::WebProcessTerminatedHook hook);
    Status set_web_process_responsiveness_hook(bridge::WebProcessResponsivenessHook hook);
    // Ends the page's web process; the web-process-terminated hook hears of it.
    Status terminate_web_process();

    // Destroys the widgets; called by the application when the process ends.
    void destroy();

private:
    explicit GtkWebViewWindow(Environment environment, bridge::WindowSpec window_spec);
    Status build();
    void set_window_icon();
    void connect_signals();
    Status require_alive() const;
    // Runs `operation` when the window is still alive, else fails as require_alive does.
    template <typename Operation>
    Status when_alive(Operation&& operation) {
        if (Status status = require_alive(); !status) return status;
        operation();
        return Status::success();
    }

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
    static void on_uri_changed(GObject*, GParamSpec*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_responsiveness_changed(GObject*, GParamSpec*, gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);

    bool decide_navigation_action(WebKitPolicyDecision* decision);
    bool decide_response(WebKitPolicyDecision* decision);
    // The navigation hook, with the gesture of the last navigation action to `url`.
    bridge::NavigationVerdict guard_navigation(const std::string& url) const;
    void report_user_input();
    bridge::MainLoadFailure classify_load_failure(const std::string& failing_uri, const GError* error);
    void report_load_completed(std::optional<bridge::MainLoadFailure> failure);
    // The commit hook's second look at a committed top-level document, and leaving it.
    void check_commit();
    static gboolean on_leave_commit(gpointer leave);

    void notify_listener(bridge::WindowEventKind kind, bool* close_prevented);

    std::weak_ptr<AppCore> m_app;
    Environment m_environment;
    bridge::WindowSpec m_spec;
    std::string m_label;

    // Owners first, connections after them, so connections are released first.
    glib::GObjectPtr<GtkWindow> m_window;
    glib::GObjectPtr<WebKitWebView> m_view;
    glib::GObjectPtr<GtkCssProvider> m_css;
    std::vector<glib::SignalConnection> m_connections;
    // Every navigation action the view decides, in any frame; before the downloads, which use it.
    NavigationGestures m_gestures;
    std::unique_ptr<WebViewDownloads> m_downloads;

    mutable std::mutex m_url_mutex;
    std::string m_url;
    std::atomic<bool> m_maximized{false};

    struct ButtonPress {
        guint button;
        gint x_root;
        gint y_root;
        guint32 time;
    };
    std::optional<ButtonPress> m_last_press;

    bool m_context_menus_enabled = true;
    bool m_error_page_enabled = true;
    bridge::LoadCompletedHook m_load_completed;
    bridge::WebProcessTerminatedHook m_web_process_terminated;
    bridge::WebProcessResponsivenessHook m_web_process_responsiveness;
    // The current top-level load has failed (and was reported as such).
    bool m_load_failed = false;
};

}  // namespace talvane::shell::detail
