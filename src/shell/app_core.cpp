#include "shell/app_core.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/callback_boundary.h"
#include "context/local_origin.h"
#include "context/window_icon.h"
#include "shell/command_channel.h"
#include "shell/event_loop.h"
#include "shell/event_loop_control.h"
#include "shell/exit_drain.h"
#include "shell/gtk_webview_window.h"
#include "shell/local_origin_scheme.h"
#include "shell/native_webview.h"
#include "shell/profile_folders.h"
#include "shell/running_app.h"
#include "shell/termination_signals.h"
#include "shell/tray/status_notifier_item.h"
#include "shell/web_extensions.h"
#include "shell/webkit_compat.h"
#include "shell/window_handle.h"
#include "shell/xdg_base_dirs.h"

namespace talvane::shell::detail {
namespace {

constexpr int kSetupFailureExitCode = 101;
constexpr const char* kSetupFailurePrefix = "Failed to setup app: error encountered during setup hook: ";

AppCore* self_of(gpointer data) { return static_cast<AppCore*>(data); }

// This process's own command line, as the single-instance hand-over passes it on.
std::vector<std::string> process_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\0', start);
        arguments.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return arguments;
}

// Runs GApplication with our own argv (GLib wants a mutable char** that outlives the call).
int run_application(GApplication* application) {
    std::vector<std::string> arguments = process_arguments();
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return g_application_run(application, static_cast<int>(arguments.size()), argv.data());
}

std::string resolve_first_page(const std::string& url) {
    if (url.find(':') != std::string::npos) {
        return url;
    }
    std::string path = url;
    while (!path.empty() && path.front() == '/') {
        path.erase(path.begin());
    }
    return std::string(context::kLocalScheme) + "://" + std::string(context::kLocalHost) + "/" + path;
}

}  // namespace

AppCore::AppCore(AppBuilder::Parts parts, context::AppContext context)
    : m_parts(std::move(parts)), m_context(std::move(context)) {}

AppCore::~AppCore() { tear_down(); }

Result<int> AppCore::run() {
    // Before GTK, GLib or anything else reads a user folder.
    ignore_relative_base_dirs();
    const std::string& identifier = m_context.settings.identifier;
    if (!g_application_id_is_valid(identifier.c_str())) {
        return make_error("invalid application identifier '" + identifier + "'");
    }

    // Screen capture works through X11, so the program always talks X11; under a Wayland
    // session that means XWayland. Must precede GTK's initialisation.
    gdk_set_allowed_backends("x11");
    // Desktops match a window to its desktop entry by WM_CLASS, whose two parts GTK takes from the
    // program name and the program class. The entry is named by the identifier (its
    // StartupWMClass, and the notifications' desktop-entry hint, too), so both parts are the
    // identifier rather than the executable's name. GTK's initialisation derives the class from
    // the program name, so the class is set after it.
    g_set_prgname(identifier.c_str());
    // The name shown to people (accessibility tools, some desktops) would otherwise fall back to
    // the program name.
    if (!m_context.settings.product_name.empty()) {
        g_set_application_name(m_context.settings.product_name.c_str());
    }
    // GtkApplication initialises GTK while it registers and would abort the process on failure;
    // checking first turns a missing display into an error we can report.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return make_error(std::string("cannot open the X11 display ") + (display != nullptr ? display : "(DISPLAY unset)"));
    }
    gdk_set_program_class(identifier.c_str());

    GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    if (!m_parts.second_instance) {
        flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
    }
    m_application = glib::GObjectPtr<GtkApplication>::adopt(gtk_application_new(identifier.c_str(), flags));
    GApplication* application = G_APPLICATION(m_application.get());
    m_connections.emplace_back(application, "startup", G_CALLBACK(on_startup), this);
    m_connections.emplace_back(application, "command-line", G_CALLBACK(on_command_line), this);

    glib::ErrorSlot error;
    if (!g_application_register(application, nullptr, error.out())) {
        return make_error(std::string("cannot register the application: ") + error.message());
    }
    if (g_application_get_is_remote(application)) {
        // Another process of the program runs: hand it our arguments and working directory over
        // the session bus. Whatever it answers, this process has done its part.
        run_application(application);
        tear_down();
        return 0;
    }

    // The command channel and its runtime serve the primary instance only.
    m_commands = std::make_unique<CommandBridge>(m_context, m_parts.command_handler);
    open_event_loop();
    m_signals = std::make_unique<TerminationSignals>([weak = weak_from_this()] {
        std::shared_ptr<AppCore> self = weak.lock();
        if (!self) return;
        if (self->m_parts.termination_signal) {
            RunningApp handle(self);
            self->m_parts.termination_signal(handle);
        } else {
            self->request_exit(0);
        }
    });
    const int status = run_application(application);
    close_event_loop();
    tear_down();
    return m_exit_code.value_or(status);
}

void AppCore::on_startup(GApplication* application, gpointer) {
    // The program keeps running with every window hidden; only an exit request ends it.
    g_application_hold(application);
}

int AppCore::on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    AppCore* self = self_of(data);
    // The hand-over has no failure to report; the second process exits 0 regardless.
    return run_at_callback_boundary("command-line signal", 0, [&] {
        if (!g_application_command_line_get_is_remote(command_line)) {
            // Our own start: the loop is ready.
            self->run_setup();
            return 0;
        }
        if (!self->m_parts.second_instance) {
            return 0;
        }
        int count = 0;
        glib::GStrvPtr raw(g_application_command_line_get_arguments(command_line, &count));
        std::vector<std::string> arguments;
        for (int i = 0; i < count; ++i) {
            arguments.emplace_back(raw.get()[i]);
        }
        const gchar* cwd = g_application_command_line_get_cwd(command_line);
        RunningApp handle(self->shared_from_this());
        self->m_parts.second_instance(handle, std::move(arguments), cwd != nullptr ? cwd : "");
        return 0;
    });
}

void AppCore::run_setup() {
    if (m_setup_done) {
        return;
    }
    m_setup_done = true;
    if (!m_parts.setup) {
        return;
    }
    Status status = Status::success();
    try {
        RunningApp handle(shared_from_this());
        status = m_parts.setup(handle);
    } catch (const std::exception& failure) {
        status = make_error(failure.what());
    } catch (...) {
        status = make_error("unexpected failure");
    }
    if (!status) {
        std::fprintf(stderr, "%s%s\n", kSetupFailurePrefix, status.error().c_str());
        std::fflush(stderr);
        m_exit_code = kSetupFailureExitCode;
        g_application_quit(G_APPLICATION(m_application.get()));
    }
}

std::shared_ptr<GtkWebViewWindow> AppCore::find_window(std::string_view label) const {
    std::lock_guard lock(m_windows_mutex);
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second;
}

void AppCore::request_exit(int code, std::function<bool()> settled) {
    std::shared_ptr<AppCore> self = shared_from_this();
    Status posted = run_on_event_loop([self, code, settled = std::move(settled)] {
        self->m_exit_code = code;
        std::vector<glib::GObjectPtr<WebKitWebView>> views;
        {
            std::lock_guard lock(self->m_windows_mutex);
            for (const auto& [label, window] : self->m_windows) {
                (void)window->with_webview([&views](NativeWebView& native) {
                    views.push_back(glib::GObjectPtr<WebKitWebView>::share(native.view()));
                });
            }
        }
        drain_before_exit(settled, std::move(views), [self] {
            if (self->m_application) {
                g_application_quit(G_APPLICATION(self->m_application.get()));
            }
        });
    });
    if (!posted) {
        // No loop to end: the process goes at once, with the code asked for.
        std::fflush(nullptr);
        std::exit(code);
    }
}

Result<WebKitWebContext*> AppCore::web_context() {
    if (!m_web_context) {
        const std::string& identifier = m_context.settings.identifier;
        glib::GCharPtr data(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
        glib::GCharPtr cache(g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr));
        prepare_profile({data.get(), cache.get()});
        m_web_context = new_persistent_web_context(data.get(), cache.get());
        // The program runs on without it; every permission request is then refused.
        load_web_extensions(m_web_context.get());
        if (m_commands) {
            m_commands->install(m_web_context.get());
        }
        install_local_origin(m_web_context.get(), m_context.assets, m_context.settings.security.content_security_policy);
    }
    return m_web_context.get();
}

Result<std::shared_ptr<GtkWebViewWindow>> AppCore::build_window(bridge::WindowSpec window_spec) {
    const std::string label = window_spec.settings.label;
    if (find_window(label)) {
        return make_error("a window labelled '" + label + "' already exists");
    }
    Result<WebKitWebContext*> web = web_context();
    if (!web) {
        return make_error(web.error());
    }
    GtkWebViewWindow::Environment environment;
    environment.app = weak_from_this();
    environment.application = m_application.get();
    environment.web_context = *web;
    environment.global_page_scripts = with_body_key(m_context.page_scripts);
    environment.first_page_url = resolve_first_page(window_spec.settings.url);
    // Every window of the program carries the application icon.
    environment.icon_name = m_context.settings.identifier;
    environment.icon_frames = context::load_application_icon_frames();

    Result<std::shared_ptr<GtkWebViewWindow>> core = GtkWebViewWindow::create(std::move(environment), std::move(window_spec));
    if (!core) {
        return core;
    }
    if (m_commands) {
        m_commands->attach(*core);
    }
    (void)(*core)->with_webview([](NativeWebView& native) { watch_frame_guard_start(native.view()); });
    std::lock_guard lock(m_windows_mutex);
    m_windows.emplace(label, *core);
    return core;
}

Status AppCore::add_tray_icon(bridge::TrayIconOptions options) {
    bridge::TrayIconSpec tray_spec;
    tray_spec.id = std::move(options.id);
    tray_spec.tooltip = std::move(options.tooltip);
    tray_spec.icon_width = options.icon.width;
    tray_spec.icon_height = options.icon.height;
    tray_spec.icon_rgba = std::move(options.icon.pixels);
    for (bridge::MenuItem& item : options.menu.items) {
        // Tray menus show no accelerators; the item's accelerator has no place to go.
        tray_spec.menu.push_back(bridge::TrayMenuItem{std::move(item.id), std::move(item.text), item.enabled, item.separator});
    }
    tray_spec.menu_on_left_click = options.menu_on_left_click;
    tray_spec.on_menu_event = [handler = std::move(options.on_menu_event)](const std::string& id) {
        run_at_callback_boundary("tray menu event", [&] {
            if (handler) handler(id);
        });
    };
    tray_spec.on_icon_event = [handler = std::move(options.on_icon_event)](const bridge::TrayIconEvent& event) {
        run_at_callback_boundary("tray icon event", [&] {
            if (handler) handler(event);
        });
    };
    Result<std::unique_ptr<bridge::TrayIcon>> tray = tray::create_tray_icon(std::move(tray_spec));
    if (!tray) {
        return make_error(tray.error());
    }
    m_tray = std::move(*tray);
    return Status::success();
}

void AppCore::dispatch_window_event(WindowHandle& window, bridge::WindowEvent& event) {
    if (m_parts.window_listener) {
        m_parts.window_listener(window, event);
    }
}

void AppCore::forget_window(const std::string& label) {
    std::shared_ptr<GtkWebViewWindow> gone;
    std::lock_guard lock(m_windows_mutex);
    auto found = m_windows.find(label);
    if (found != m_windows.end()) {
        gone = std::move(found->second);
        m_windows.erase(found);
    }
}

void AppCore::tear_down() {
    m_signals.reset();
    // Running tasks end before the windows they may refer to go.
    if (m_commands) {
        m_commands->shut_down();
    }
    std::map<std::string, std::shared_ptr<GtkWebViewWindow>, std::less<>> windows;
    {
        std::lock_guard lock(m_windows_mutex);
        windows.swap(m_windows);
    }
    for (auto& [label, window] : windows) {
        window->destroy();
    }
    windows.clear();
    m_tray.reset();
    m_web_context.reset();
    m_connections.clear();
    m_application.reset();
    m_commands.reset();
}

}  // namespace talvane::shell::detail
