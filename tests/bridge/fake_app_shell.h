/*
 * Gives tests one AppShell whose windows and window events all write to the same shared Log, so
 * entries from the shell, from each window and from events interleave in the order the code under
 * test made its calls. Window entries carry the window's label as a prefix, e.g. "main.show";
 * shell entries and prevent_close carry none. Failures are chosen by name through two kinds of
 * failing set: the shell's, keyed by step, and each window's, keyed by operation. Every call is
 * logged before its failure is checked, so a refused step still shows in the log.
 */
#pragma once
// A recording stand-in for the shell: every call is appended to one shared log, so tests can
// check what start-up and the tray handlers asked for and in which order, and any step can be
// made to fail.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bridge/app_shell.h"

namespace talvane::bridge::testing {

using Log = std::vector<std::string>;

class FakeWindow final : public ShellWindow {
public:
    FakeWindow(std::string label, std::shared_ptr<Log> log) : m_label(std::move(label)), m_log(std::move(log)) {}

    // Not routed through record(), because it answers the stored current_url rather than a Status;
    // failing it still logs "<label>.url" first.
    Result<std::string> url() const override {
        m_log->push_back(m_label + ".url");
        if (failing.count("url")) return make_error("url failed");
        return current_url;
    }
    Status unminimize() override { return record("unminimize"); }
    Status show() override { return record("show"); }
    Status set_focus() override { return record("set_focus"); }
    Status hide() override { return record("hide"); }
    // The log entry carries the script, but the failure key is only "eval", so putting "eval" in
    // failing refuses every script; navigate works the same way with its URL.
    Status eval(const std::string& script) override { return record("eval " + script, "eval"); }
    Status navigate(const std::string& url) override { return record("navigate " + url, "navigate"); }
    std::string label() const override { return m_label; }

    // Keys are "url", "unminimize", "show", "set_focus", "hide", "eval" and "navigate"; label()
    // can never fail.
    std::set<std::string> failing;  // operation names that answer an error
    std::string current_url = "talvane://localhost/index.html";

private:
    // With no name given, the whole entry is the failure key, which suits operations whose entry
    // carries no argument.
    Status record(const std::string& entry, const std::string& name = "") {
        m_log->push_back(m_label + "." + entry);
        const std::string key = name.empty() ? entry : name;
        if (failing.count(key)) return make_error(key + " failed");
        return Status::success();
    }
    std::string m_label;
    std::shared_ptr<Log> m_log;
};

// Whether the event is a close request is fixed at construction; prevent_close only leaves an
// unlabelled "prevent_close" entry in the shared log.
class FakeWindowEvent final : public WindowEventView {
public:
    FakeWindowEvent(bool close_request, std::shared_ptr<Log> log) : m_close(close_request), m_log(std::move(log)) {}
    bool is_close_request() const override { return m_close; }
    void prevent_close() override { m_log->push_back("prevent_close"); }

private:
    bool m_close;
    std::shared_ptr<Log> m_log;
};

class FakeAppShell final : public AppShell {
public:
    explicit FakeAppShell(context::AppContext context) : m_context(std::move(context)) {}

    // Handed to every window the shell makes, so this one vector holds the whole call history.
    std::shared_ptr<Log> log = std::make_shared<Log>();
    // Menu items fail one by one, keyed "create_menu_item <id>". The key "url" is not a shell
    // step: build_window copies it into each window it makes, so it must be set before that call.
    std::set<std::string> failing;  // step names that answer "<step> failed"
    std::map<std::string, std::shared_ptr<FakeWindow>> windows;
    // exit only records: execution goes on after it, and each call adds a code, so tests can see
    // an exit asked for more than once.
    std::vector<int> exit_codes;
    std::optional<TrayIconOptions> tray;
    std::optional<WindowSpec> window_spec;

    // A second window with the same label replaces the first in windows; the old object still
    // writes to the log.
    std::shared_ptr<FakeWindow> add_window(const std::string& label) {
        auto window = std::make_shared<FakeWindow>(label, log);
        windows[label] = window;
        return window;
    }

    std::shared_ptr<ShellWindow> get_webview_window(std::string_view label) override {
        auto found = windows.find(std::string(label));
        return found == windows.end() ? nullptr : found->second;
    }
    void exit(int code) override {
        log->push_back("exit " + std::to_string(code));
        exit_codes.push_back(code);
    }
    const context::AppContext& context() const override { return m_context; }
    context::AppContext& mutable_context() { return m_context; }

    Result<MenuItem> create_menu_item(std::string id, std::string text, bool enabled,
                                             std::optional<std::string> accelerator) override {
        log->push_back("create_menu_item " + id);
        if (failing.count("create_menu_item " + id)) return make_error("create_menu_item " + id + " failed");
        return MenuItem{id, text, enabled, accelerator, false};
    }
    Result<MenuItem> create_separator() override {
        log->push_back("create_separator");
        if (failing.count("create_separator")) return make_error("create_separator failed");
        MenuItem separator;
        separator.separator = true;
        return separator;
    }
    // The entry lists the items in order, with a separator as "-"; e.g. items "open", a separator
    // and "quit" log "create_menu open - quit".
    Result<Menu> create_menu(std::vector<MenuItem> items) override {
        std::string entry = "create_menu";
        for (const auto& item : items) entry += " " + (item.separator ? std::string("-") : item.id);
        log->push_back(entry);
        if (failing.count("create_menu")) return make_error("create_menu failed");
        return Menu{std::move(items)};
    }
    // tray is set only on success, so a failed build leaves whatever was stored before.
    Status build_tray_icon(TrayIconOptions options) override {
        log->push_back("build_tray_icon");
        if (failing.count("build_tray_icon")) return make_error("build_tray_icon failed");
        tray = std::move(options);
        return Status::success();
    }
    // On success the window is registered under the requested label, so get_webview_window finds
    // it afterwards, and the spec is kept in window_spec; on failure neither happens.
    Result<std::shared_ptr<ShellWindow>> build_window(WindowSpec requested) override {
        log->push_back("build_window " + requested.settings.label);
        if (failing.count("build_window")) return make_error("build_window failed");
        auto window = add_window(requested.settings.label);
        if (failing.count("url")) window->failing.insert("url");
        window_spec = std::move(requested);
        return std::shared_ptr<ShellWindow>(window);
    }
    Status apply_webview_input_privacy(ShellWindow& window, std::string url) override {
        log->push_back("apply_webview_input_privacy " + window.label() + " " + url);
        if (failing.count("apply_webview_input_privacy")) return make_error("apply_webview_input_privacy failed");
        return Status::success();
    }
    void stop_all_capture_sessions() override { log->push_back("stop_all_capture_sessions"); }
    void stop_update_operations() override { log->push_back("stop_update_operations"); }
    Status register_notification_activation() override {
        log->push_back("register_notification_activation");
        if (failing.count("register_notification_activation"))
            return make_error("register_notification_activation failed");
        return Status::success();
    }
    void report_taskbar_toolbar(ShellWindow& window) override { log->push_back("report_taskbar_toolbar " + window.label()); }
    std::shared_ptr<DefaultHandler> default_handler() override { return default_link_handler; }
    // Starts null, so default_handler() answers null until a test sets it.
    std::shared_ptr<DefaultHandler> default_link_handler;  // null: the application has none

private:
    context::AppContext m_context;
};

}  // namespace talvane::bridge::testing
