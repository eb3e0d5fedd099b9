#pragma once
// The bodies of the page's ten commands, one slot each. Start-up fills in the features it has and
// hands the table to the dispatcher; a slot left alone answers that its command is not available
// yet. A body receives its arguments already taken and answers a success value or its own error.
//
// Threads: the bodies of the commands that run at once (capture_heartbeat, open_external_link,
// set_voice_controls, stop_native_capture, show_desktop_notification) are called on the event-loop
// thread and must not wait (show_desktop_notification answers through its AnswerLater instead); the others are called on a thread of the task runtime, possibly
// several at a time, and guard whatever they share.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/json_args.h"
#include "bridge/page_command.h"

// The update found by the last check: the update feature's own type, which the dispatcher only
// passes on by reference to the two update bodies (updates/pending_update.h defines it).
namespace talvane::updates {
class PendingUpdate;
}  // namespace talvane::updates

namespace talvane {

using WindowRef = std::shared_ptr<CallingWindow>;
using ChannelRef = std::shared_ptr<PageChannel>;

namespace detail {
// The answer of a command whose feature is not built in.
inline auto not_available_yet(std::string_view command) {
    return [text = std::string(command) + " is not available yet"](auto&&...) -> PageAnswer {
        return ErrorAnswer{text};
    };
}
}  // namespace detail

// Where the answer of a body that answers later goes; called exactly once, from any thread.
using AnswerLater = std::function<void(PageAnswer answer)>;

struct CommandBodies {
    std::function<PageAnswer(WindowRef window, std::string session_id, bool frame)> capture_heartbeat =
        detail::not_available_yet("capture_heartbeat");
    std::function<PageAnswer(WindowRef window, std::string url)> open_external_link =
        detail::not_available_yet("open_external_link");
    std::function<PageAnswer(WindowRef window, VoiceControls controls)> set_voice_controls =
        detail::not_available_yet("set_voice_controls");
    std::function<PageAnswer(WindowRef window, std::string session_id)> stop_native_capture =
        detail::not_available_yet("stop_native_capture");
    // Runs at once but answers later: it must not hold the event loop while the notification
    // server takes its time.
    std::function<void(CommandApp& app, WindowRef window, Alert alert, AnswerLater answer)> show_desktop_notification =
        [](CommandApp&, WindowRef, Alert, AnswerLater answer) {
            answer(detail::not_available_yet("show_desktop_notification")());
        };
    std::function<PageAnswer(WindowRef window)> list_capture_sources =
        detail::not_available_yet("list_capture_sources");
    std::function<PageAnswer(WindowRef window, std::string source_id)> capture_source_thumbnail =
        detail::not_available_yet("capture_source_thumbnail");
    std::function<PageAnswer(WindowRef window, std::string source_id, std::string session_id, std::string quality,
                             bool audio, ChannelRef on_frame)>
        start_native_capture = detail::not_available_yet("start_native_capture");
    std::function<PageAnswer(CommandApp& app, WindowRef window, updates::PendingUpdate& pending)> check_desktop_update =
        detail::not_available_yet("check_desktop_update");
    std::function<PageAnswer(WindowRef window, updates::PendingUpdate& pending, ChannelRef on_progress)>
        install_desktop_update = detail::not_available_yet("install_desktop_update");
};

}  // namespace talvane
