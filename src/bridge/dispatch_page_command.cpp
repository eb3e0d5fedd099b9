#include "bridge/dispatch_page_command.h"

#include <array>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace talvane {
namespace {

constexpr std::string_view kNotAWindow = "the caller is not a web-view window";
constexpr std::string_view kFailedUnexpectedly = " failed unexpectedly";

// What a command takes from the shell besides the call itself.
struct Shell {
    const CommandBodies& bodies;
    CommandApp& app;
    updates::PendingUpdate& pending;
};

template <typename T>
PageAnswer refused(const Result<T>& argument) {
    return ErrorAnswer{argument.error()};
}

Result<WindowRef> take_window(const PageCall& call) {
    if (call.window == nullptr) {
        return make_error(std::string(kNotAWindow));
    }
    return call.window;
}

Result<std::string> take_text(const PageCall& call, std::string_view key) {
    return take_argument(call.arguments, call.command, key, &read_text);
}

Result<bool> take_boolean(const PageCall& call, std::string_view key) {
    return take_argument(call.arguments, call.command, key, &read_boolean);
}

// The window has been taken before every channel, so it is there to open the channel on.
Result<ChannelRef> take_channel(const PageCall& call, CallingWindow& window, std::string_view key) {
    Result<PageChannelId> channel = take_argument(call.arguments, call.command, key, &read_channel);
    if (!channel) {
        return make_error(channel.error());
    }
    return window.open_channel(*channel);
}

// One runner per command: takes the arguments in the command's order, stops at the first that
// cannot be taken, then calls the body.

PageAnswer run_capture_heartbeat(const Shell& shell, PageCall& call) {
    auto window = take_window(call);
    if (!window) return refused(window);
    auto session_id = take_text(call, "sessionId");
    if (!session_id) return refused(session_id);
    auto frame = take_boolean(call, "frame");
    if (!frame) return refused(frame);
    return shell.bodies.capture_heartbeat(std::move(*window), std::move(*session_id), *frame);
}

PageAnswer run_open_external_link(const Shell& shell, PageCall& call) {
    auto window = take_window(call);
    if (!window) return refused(window);
    auto url = take_text(call, "url");
    if (!url) return refused(url);
    return shell.bodies.open_external_link(std::move(*window), std::move(*url));
}

PageAnswer run_set_voice_controls(const Shell& shell, PageCall& call) {
    auto window = take_window(call);
    if (!window) return refused(window);
    auto controls = take_argument(call.arguments, call.command, "controls", &read_voice_controls);
    if (!controls) return refused(controls);
    return shell.bodies.set_voice_controls(std::move(*window), *controls);
}

PageAnswer run_stop_native_capture(const Shell& shell, PageCall& call) {
    auto window = take_window(call);
    if (!window) return refused(window);
    auto session_id = take_text(call, "sessionId");
    if (!session_id) return refused(session_id);
    return shell.bodies.stop_native_capture(std::move(*window), std::move(*session_id));
}

// The body takes the call's answer slot along and answers through it, maybe later; the answer
// returned here is then dropped (run_and_answer sends only through a slot still open).
PageAnswer run_show_desktop_notification(const Shell& shell, PageCall& call) {
    auto window = take_window(call);
    if (!window) return refused(window);
    auto alert = take_argument(call.arguments, call.command, "alert", &read_alert);
    if (!alert) return refused(alert);
    auto slot = std::make_shared<AnswerSlot>(std::move(call.answer));
    try {
        shell.bodies.show_desktop_notification(shell.app, std::move(*window), std::move(*alert),
                                               [slot](PageAnswer answer) {
                                                   if (slot->open()) slot->send(std::move(answer));
                                               });
    } catch (...) {
        if (slot->open()) slot->send(ErrorAnswer{"show_desktop_notification" + std::string(kFailedUnexpectedly)});
    }
    return JsonAnswer{nullptr};
}

PageAnswer run_list_capture_sources(const Shell& shell, PageCall& call) {
    auto window = take_window(call);
    if (!window) return refused(window);
    return shell.bodies.list_capture_sources(std::move(*window));
}

PageAnswer run_capture_source_thumbnail(const Shell& shell, PageCall& call) {
    auto window = take_window(call);
    if (!window) return refused(window);
    auto source_id = take_text(call, "sourceId");
    if (!source_id) return refused(source_id);
    return shell.bodies.capture_source_thumbnail(std::move(*window), std::move(*source_id));
}

PageAnswer run_start_native_capture(const Shell& shell, PageCall& call) {
    auto window = take_window(call);
    if (!window) return refused(window);
    auto source_id = take_text(call, "sourceId");
    if (!source_id) return refused(source_id);
    auto session_id = take_text(call, "sessionId");
    if (!session_id) return refused(session_id);
    auto quality = take_text(call, "quality");
    if (!quality) return refused(quality);
    auto audio = take_boolean(call, "audio");
    if (!audio) return refused(audio);
    auto on_frame = take_channel(call, **window, "onFrame");
    if (!on_frame) return refused(on_frame);
    return shell.bodies.start_native_capture(std::move(*window), std::move(*source_id), std::move(*session_id),
                                             std::move(*quality), *audio, std::move(*on_frame));
}

PageAnswer run_check_desktop_update(const Shell& shell, PageCall& call) {
    // `app` comes first and is always there.
    auto window = take_window(call);
    if (!window) return refused(window);
    return shell.bodies.check_desktop_update(shell.app, std::move(*window), shell.pending);
}

PageAnswer run_install_desktop_update(const Shell& shell, PageCall& call) {
    auto window = take_window(call);
    if (!window) return refused(window);
    // `pending` comes next and is always there.
    auto on_progress = take_channel(call, **window, "onProgress");
    if (!on_progress) return refused(on_progress);
    return shell.bodies.install_desktop_update(std::move(*window), shell.pending, std::move(*on_progress));
}

enum class Runs { at_once, task };

struct Command {
    std::string_view name;
    Runs runs;
    PageAnswer (*run)(const Shell&, PageCall&);
};

constexpr std::array<Command, 10> kCommands = {{
    {"capture_heartbeat", Runs::at_once, &run_capture_heartbeat},
    {"open_external_link", Runs::at_once, &run_open_external_link},
    {"set_voice_controls", Runs::at_once, &run_set_voice_controls},
    {"stop_native_capture", Runs::at_once, &run_stop_native_capture},
    {"show_desktop_notification", Runs::at_once, &run_show_desktop_notification},
    {"list_capture_sources", Runs::task, &run_list_capture_sources},
    {"capture_source_thumbnail", Runs::task, &run_capture_source_thumbnail},
    {"start_native_capture", Runs::task, &run_start_native_capture},
    {"check_desktop_update", Runs::task, &run_check_desktop_update},
    {"install_desktop_update", Runs::task, &run_install_desktop_update},
}};

// Runs one command and answers the call. A body is not supposed to throw; should one do so anyway,
// the page still gets an answer, and no exception escapes into the event loop or the runtime.
void run_and_answer(const Command& command, const Shell& shell, PageCall& call) {
    PageAnswer answer = [&]() -> PageAnswer {
        try {
            return command.run(shell, call);
        } catch (...) {
            return ErrorAnswer{std::string(command.name) + std::string(kFailedUnexpectedly)};
        }
    }();
    if (call.answer.open()) {
        call.answer.send(std::move(answer));
    }
}

}  // namespace

PageCommandDispatcher::PageCommandDispatcher(CommandBodies bodies, TaskRuntime& runtime, CommandApp& app,
                                             updates::PendingUpdate& pending)
    : m_bodies(std::make_shared<const CommandBodies>(std::move(bodies))),
      m_runtime(runtime),
      m_app(app),
      m_pending(pending) {}

bool PageCommandDispatcher::dispatch_page_command(PageCall&& call) const {
    const Command* command = nullptr;
    for (const Command& candidate : kCommands) {
        if (candidate.name == call.command) {
            command = &candidate;
            break;
        }
    }
    if (command == nullptr) {
        return false;
    }

    if (command->runs == Runs::at_once) {
        run_and_answer(*command, Shell{*m_bodies, m_app, m_pending}, call);
        return true;
    }

    // The runtime takes copyable tasks; the call itself is move-only, so the task owns it through
    // a shared pointer that only the task holds.
    m_runtime.spawn([command, bodies = m_bodies, &app = m_app, &pending = m_pending,
                     owned = std::make_shared<PageCall>(std::move(call))] {
        run_and_answer(*command, Shell{*bodies, app, pending}, *owned);
    });
    return true;
}

}  // namespace talvane
