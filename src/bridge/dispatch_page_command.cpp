#include "bridge/dispatch_page_command.h"

#include <array>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace talvane {
namespace {

constexpr std::string_view kNotAWindow = "the caller is not a web-view window";
constexpr std::string_view kFailedUnexpectedly = " failed unexpectedly";

// --- Taking one argument -----------------------------------------------------------------------

// Takes the argument `key` with the reader of its type. A channel is opened on the calling window,
// which has been taken before every argument.
template <typename T>
Result<T> take(const PageCall& call, CallingWindow& window, std::string_view key) {
    if constexpr (std::is_same_v<T, std::string>) {
        return take_argument(call.arguments, call.command, key, &read_text);
    } else if constexpr (std::is_same_v<T, bool>) {
        return take_argument(call.arguments, call.command, key, &read_boolean);
    } else if constexpr (std::is_same_v<T, VoiceControls>) {
        return take_argument(call.arguments, call.command, key, &read_voice_controls);
    } else if constexpr (std::is_same_v<T, Alert>) {
        return take_argument(call.arguments, call.command, key, &read_alert);
    } else {
        static_assert(std::is_same_v<T, ChannelRef>, "no reader takes an argument of this type");
        Result<PageChannelId> channel = take_argument(call.arguments, call.command, key, &read_channel);
        if (!channel) {
            return make_error(channel.error());
        }
        return window.open_channel(*channel);
    }
}

// --- Running one command -----------------------------------------------------------------------

// Calls the body of command I with everything taken. A body that answers later takes the call's
// answer slot along and answers through it, maybe later; the answer returned here is then dropped
// (run_and_answer sends only through a slot still open).
template <std::size_t I, typename... Taken>
PageAnswer call_body(const CommandBodies& bodies, PageCall& call, WindowRef window, Taken&... taken) {
    if constexpr (PageCommandEntry<I>::BodyShape::answers_later) {
        auto slot = std::make_shared<AnswerSlot>(std::move(call.answer));
        try {
            bodies.body_at<I>()(std::move(window), std::move(taken)..., [slot](PageAnswer answer) {
                if (slot->open()) slot->send(std::move(answer));
            });
        } catch (...) {
            if (slot->open()) {
                slot->send(ErrorAnswer{std::string(std::get<I>(kPageCommands).name) + std::string(kFailedUnexpectedly)});
            }
        }
        return JsonAnswer{nullptr};
    } else {
        return bodies.body_at<I>()(std::move(window), std::move(taken)...);
    }
}

// Takes the arguments of command I from the K-th on, stops at the first that cannot be taken, then
// calls the body.
template <std::size_t I, std::size_t K = 0, typename... Taken>
PageAnswer take_then_call(const CommandBodies& bodies, PageCall& call, WindowRef& window, Taken&... taken) {
    using Arguments = typename PageCommandEntry<I>::BodyShape::ArgumentTypes;
    if constexpr (K == std::tuple_size_v<Arguments>) {
        return call_body<I>(bodies, call, std::move(window), taken...);
    } else {
        Result<std::tuple_element_t<K, Arguments>> next =
            take<std::tuple_element_t<K, Arguments>>(call, *window, std::get<I>(kPageCommands).keys[K]);
        if (!next) return ErrorAnswer{next.error()};
        return take_then_call<I, K + 1>(bodies, call, window, taken..., *next);
    }
}

template <std::size_t I>
PageAnswer run_command(const CommandBodies& bodies, PageCall& call) {
    if (call.window == nullptr) {
        return ErrorAnswer{std::string(kNotAWindow)};
    }
    WindowRef window = call.window;
    return take_then_call<I>(bodies, call, window);
}

struct Command {
    std::string_view name;
    Runs runs;
    PageAnswer (*run)(const CommandBodies&, PageCall&);
};

template <std::size_t... I>
constexpr std::array<Command, sizeof...(I)> command_runners(std::index_sequence<I...>) {
    return {{Command{std::get<I>(kPageCommands).name, std::get<I>(kPageCommands).runs, &run_command<I>}...}};
}

constexpr std::array<Command, kPageCommandCount> kCommands =
    command_runners(std::make_index_sequence<kPageCommandCount>{});

// Runs one command and answers the call. A body is not supposed to throw; should one do so anyway,
// the page still gets an answer, and no exception escapes into the event loop or the runtime.
void run_and_answer(const Command& command, const CommandBodies& bodies, PageCall& call) {
    PageAnswer answer = [&]() -> PageAnswer {
        try {
            return command.run(bodies, call);
        } catch (...) {
            return ErrorAnswer{std::string(command.name) + std::string(kFailedUnexpectedly)};
        }
    }();
    if (call.answer.open()) {
        call.answer.send(std::move(answer));
    }
}

}  // namespace

PageCommandDispatcher::PageCommandDispatcher(CommandBodies bodies, TaskRuntime& runtime)
    : m_bodies(std::make_shared<const CommandBodies>(std::move(bodies))), m_runtime(runtime) {}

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
        run_and_answer(*command, *m_bodies, call);
        return true;
    }

    // The runtime takes copyable tasks; the call itself is move-only, so the task owns it through
    // a shared pointer that only the task holds.
    m_runtime.spawn([command, bodies = m_bodies, owned = std::make_shared<PageCall>(std::move(call))] {
        run_and_answer(*command, *bodies, *owned);
    });
    return true;
}

}  // namespace talvane
