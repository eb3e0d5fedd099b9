#pragma once
// A private X server for capture tests: Xvfb on a free display (-noreset), 2560 × 1024, split into
// two RandR monitors LEFT and RIGHT of 1280 × 1024 with xrandr, and a tiny X client that makes
// solid-coloured top-level windows. No window manager unless the test starts openbox: windows
// stack as the test maps them.
// Everything is let go in the destructor (windows, connection, server).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace talvane::capture::testing {

inline int run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class TestDesktop {
public:
    TestDesktop() { start(); }
    ~TestDesktop() {
        if (m_window_manager > 0) {
            kill(m_window_manager, SIGTERM);
            int status = 0;
            waitpid(m_window_manager, &status, 0);
        }
        if (m_connection != nullptr) xcb_disconnect(m_connection);
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            int status = 0;
            waitpid(m_server, &status, 0);
        }
    }
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    bool ready() const { return m_connection != nullptr; }
    const std::string& why_not() const { return m_why_not; }
    const std::string& display() const { return m_display; }
    xcb_connection_t* connection() const { return m_connection; }

    // A mapped top-level window of one colour (0xRRGGBB) named `title`, above every other.
    xcb_window_t make_window(const std::string& title, std::uint32_t rgb, std::int16_t x, std::int16_t y,
                             std::uint16_t width, std::uint16_t height) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t window = xcb_generate_id(m_connection);
        const std::uint32_t values[] = {rgb, XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, x, y, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          values);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(title.size()), title.data());
        xcb_map_window(m_connection, window);
        sync();
        return window;
    }

    void destroy_window(xcb_window_t window) {
        xcb_destroy_window(m_connection, window);
        sync();
    }

    // Repaints a window in a new colour.
    void paint(xcb_window_t window, std::uint32_t rgb) {
        xcb_change_window_attributes(m_connection, window, XCB_CW_BACK_PIXEL, &rgb);
        xcb_clear_area(m_connection, 0, window, 0, 0, 0, 0);
        sync();
    }

    static bool window_manager_installed() { return run_quietly("command -v openbox && command -v xprop") == 0; }

    // Starts openbox and waits for the end of its start-up; false when it exits or does not get
    // there within 30 s. openbox claims the screen (_NET_SUPPORTING_WM_CHECK) before its event loop
    // runs, and windows mapped in between wait unmanaged until some later event wakes it; its
    // --startup command runs only once the loop is about to start, so that command's root
    // property is the sign that it handles map requests.
    bool start_window_manager() {
        const std::string property = "TEST_WINDOW_MANAGER_STARTED";
        const std::string startup = "xprop -root -f " + property + " 8s -set " + property + " yes";
        m_window_manager = fork();
        if (m_window_manager == 0) {
            std::freopen("/dev/null", "w", stderr);
            execlp("openbox", "openbox", "--sm-disable", "--startup", startup.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const xcb_atom_t started = intern_atom(property);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(m_window_manager, nullptr, WNOHANG) == m_window_manager) {
                m_window_manager = -1;
                return false;
            }
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
                xcb_get_property_reply(m_connection,
                                       xcb_get_property(m_connection, 0, root, started, XCB_ATOM_STRING, 0, 16),
                                       nullptr),
                &std::free);
            if (reply && xcb_get_property_value_length(reply.get()) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Runs xrandr against this server; its exit code.
    int xrandr(const std::string& arguments) const { return run_quietly("DISPLAY=" + m_display + " xrandr " + arguments); }

    // Waits until the server has handled every request sent so far.
    void sync() {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_atom_t intern_atom(const std::string& name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                m_connection,
                xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    void start() {
        if (run_quietly("command -v Xvfb") != 0 || run_quietly("command -v xrandr") != 0) {
            m_why_not = "Xvfb or xrandr is not installed";
            return;
        }
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) return;
        m_server = fork();
        if (m_server == 0) {
            close(pipe_fds[0]);
            const std::string fd = std::to_string(pipe_fds[1]);
            std::freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
                   "2560x1024x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipe_fds[1]);
        std::string number;
        char c = 0;
        while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(pipe_fds[0]);
        if (number.empty()) {
            m_why_not = "Xvfb did not start";
            return;
        }
        m_display = ":" + number;
        setenv("DISPLAY", m_display.c_str(), 1);
        if (xrandr("--setmonitor LEFT 1280/338x1024/270+0+0 screen") != 0 ||
            xrandr("--setmonitor RIGHT 1280/338x1024/270+1280+0 none") != 0) {
            m_why_not = "xrandr could not split the screen";
            return;
        }
        xcb_connection_t* connection = xcb_connect(m_display.c_str(), nullptr);
        if (xcb_connection_has_error(connection) != 0) {
            xcb_disconnect(connection);
            m_why_not = "cannot connect to Xvfb";
            return;
        }
        m_connection = connection;
    }

    pid_t m_server = -1;
    pid_t m_window_manager = -1;
    std::string m_display;
    std::string m_why_not;
    xcb_connection_t* m_connection = nullptr;
};

}  // namespace talvane::capture::testing
