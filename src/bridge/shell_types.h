#pragma once
// The plain records through which the program talks to its shell: menus, tray options,
// window specifications, hooks and window events. Free of any toolkit header, so that start-up
// logic and its tests can use them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "bridge/tray_icon.h"
#include "context/app_context.h"

namespace talvane {
struct PageCall;
class TaskRuntime;
class BlockingPool;
}  // namespace talvane

// Defined by the shell; the records here only pass them on.
namespace talvane::shell { class RunningApp; class WindowHandle; class NativeWebView; }

namespace talvane::bridge {

// --- Second instance ---------------------------------------------------------------------------

// Runs in the running process, on the event-loop thread, with a second process's arguments and
// working directory.
using SecondInstanceHandler =
    std::function<void(shell::RunningApp& app, std::vector<std::string> arguments, std::string working_directory)>;

// One call of a page command, as the command channel hands it over (bridge/page_command.h).
using PageCommandCall = talvane::PageCall;

// Answers true when it took the call (its answer then goes through the call's slot), false to
// leave the call untouched and let the shell answer "not found". Event-loop thread.
using CommandHandler = std::function<bool(PageCommandCall& call)>;

// What the shell gives the program's command handler: its asynchronous runtime with the blocking
// pool and the application's configuration (read-only, any thread). All three live until the
// runtime has been joined at exit.
struct CommandServices {
    talvane::TaskRuntime& runtime;
    talvane::BlockingPool& blocking;
    const context::AppContext& context;
};

// Called once, on the main thread, when the application starts running.
using CommandHandlerFactory = std::function<CommandHandler(const CommandServices& services)>;

// --- Window events -----------------------------------------------------------------------------

enum class WindowEventKind { close_requested, focused, unfocused, destroyed };

// Handed to the window-event listener; only a close request can be prevented.
class WindowEvent {
public:
    explicit WindowEvent(WindowEventKind kind) : m_kind(kind) {}
    WindowEventKind kind() const noexcept { return m_kind; }
    void prevent_close() noexcept { m_close_prevented = true; }
    bool close_prevented() const noexcept { return m_close_prevented; }

private:
    WindowEventKind m_kind;
    bool m_close_prevented = false;
};

// Called on the event-loop thread for every event of every window.
using WindowEventListener = std::function<void(shell::WindowHandle& window, WindowEvent& event)>;

// Called once on the event-loop thread when the loop is ready, before any window exists.
using SetupRoutine = std::function<Status(shell::RunningApp& app)>;
// SIGTERM, SIGINT or SIGHUP has reached the process. Event-loop thread.
using TerminationSignalHandler = std::function<void(shell::RunningApp& app)>;

// --- Menus and tray ----------------------------------------------------------------------------

struct MenuItem {
    std::string id;  // empty for a separator
    std::string text;
    bool enabled = true;
    std::optional<std::string> accelerator;
    bool separator = false;
};

struct Menu {
    std::vector<MenuItem> items;
};

struct TrayIconOptions {
    std::string id;
    context::RgbaImage icon;
    std::string tooltip;
    Menu menu;
    bool menu_on_left_click = true;
    // Both run on the event-loop thread.
    std::function<void(const std::string& item_id)> on_menu_event;
    std::function<void(const TrayIconEvent& event)> on_icon_event;
};

// --- Windows -----------------------------------------------------------------------------------

enum class ScriptFrames { top_frame_only, all_frames };

// Runs at document start, before any script of the page.
struct InitScript {
    std::string source;
    ScriptFrames frames = ScriptFrames::top_frame_only;
};

enum class NavigationVerdict { allow, block };
enum class NewWindowVerdict { engine_default, deny };
enum class PermissionVerdict { engine_default, allow, deny };

enum class PermissionKind {
    microphone,
    camera,
    microphone_and_camera,
    display_capture,
    notifications,
    geolocation,
    clipboard_read,
    pointer_lock,
    device_info,
    media_key_system,
    other,
};

struct PermissionRequest {
    PermissionKind kind = PermissionKind::other;
    std::string page_url;  // the requesting page's current URL
    // Whether the web process guards embedded frames of other sites, whose requests then never
    // reach the hook. Without the guard the hook cannot tell their requests from the page's.
    bool embedded_frames_guarded = false;
};

// What the program's web-process extension tells of a request that a document of an official
// site makes itself: that it is about to ask the engine (`asked`, with the announcer's name of the
// kind), or that the engine has answered the request announced under `id` (`settled`).
struct PermissionNotice {
    enum class Phase { asked, settled };
    Phase phase = Phase::asked;
    std::string kind;  // empty for `settled`
    std::uint64_t id = 0;
};

// Why a load of the window's top-level document failed, as the shell reads the engine's error.
enum class MainLoadFailure {
    cancelled,                     // stopped, or replaced by a newer navigation
    interrupted_by_policy_change,  // a policy decision ignored the load
    refused_by_guard,              // the navigation hook refused the URL (and dealt with it)
    failed,                        // anything else: network, certificate, a URI that cannot be shown
};

// All hooks run on the event-loop thread, with the URL the web view is about to load or open.
// The navigation hook is asked only for the top-level document: where its main resource's
// response arrives, and where its load fails (a URL that never gets a response). `user_gesture`
// tells whether the engine counted the request as the user's (unknown counts as none).
using NavigationHook = std::function<NavigationVerdict(const std::string& url, bool user_gesture)>;
using NewWindowHook = std::function<NewWindowVerdict(const std::string& url, bool user_gesture)>;
// A press of a mouse button or a key of the user's in the window's web view.
using UserInputHook = std::function<void()>;
using PermissionHook = std::function<PermissionVerdict(const PermissionRequest& request)>;
// Every notice of the web-process extension about the window's page, in the order the page's
// process sent them and its permission requests.
using PermissionNoticeHook = std::function<void(const PermissionNotice& notice)>;
// Whether a top-level document about to load at `url` may play media with sound on its own.
using AutoplayHook = std::function<bool(const std::string& url)>;
// Whether a top-level document that has committed at `url` may stay, or the window leaves it for
// the entry before it in its history (`back_url`, nullopt when there is none) or for its first
// page (the configured start URL).
enum class CommitVerdict { keep, go_back, open_first_page };
using CommitHook =
    std::function<CommitVerdict(const std::string& url, const std::optional<std::string>& back_url)>;
// Once for every completed top-level navigation: nothing for a success, or why it failed.
using LoadCompletedHook = std::function<void(std::optional<MainLoadFailure> failure)>;
// When the web process behind the window's page has ended (crashed, killed, out of memory): the
// window shows nothing until it loads a page again. `reason` is the engine's, in words.
using WebProcessTerminatedHook = std::function<void(const std::string& reason)>;
// Each time the engine's word on the web process behind the window's page changes: false once it
// has left the engine's pings unanswered for a while (a page in an endless loop), true again when
// it answers.
using WebProcessResponsivenessHook = std::function<void(bool responsive)>;

// What a window does with the downloads its pages start (a link to an attachment, a link with a
// download attribute). All run on the event-loop thread. Without them every download is refused.
struct DownloadHooks {
    // Whether the download of `url` may go on; `user_gesture` tells whether the navigation that
    // started it came from the user's gesture (unknown counts as none).
    std::function<bool(const std::string& url, bool user_gesture)> may_start;
    // The path of a new, empty file made for it (the engine writes over that file only), or
    // nullopt to cancel the download.
    std::function<std::optional<std::string>(const std::string& suggested_name)> destination_for;
    std::function<void(const std::string& path)> finished;
    // Failed or cancelled after its file was made.
    std::function<void(const std::string& path)> failed;
};

// What a window's page keeps doing while the window is hidden or in the background. Left alone,
// the engine throttles a hidden page's timers (to about one tick a second) and suspends its CSS
// animations.
struct HiddenPageActivity {
    // Page timers keep the rate they ask for.
    bool full_rate_timers = false;
    // CSS animations keep running: the closest this engine has to keeping a background page's
    // renderer at normal priority (its web processes are never deprioritised or suspended).
    bool running_animations = false;
};

// Everything a window is built from: its configuration entry plus what setup adds.
struct WindowSpec {
    context::WindowSettings settings;
    std::vector<InitScript> init_scripts;
    NavigationHook on_navigation;
    NewWindowHook on_new_window;
    UserInputHook on_user_input;
    PermissionHook on_permission;
    PermissionNoticeHook on_permission_notice;
    AutoplayHook on_autoplay;
    CommitHook on_commit;
    DownloadHooks downloads;
    HiddenPageActivity hidden_page;
};

}  // namespace talvane::bridge
