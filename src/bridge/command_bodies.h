#pragma once
// The page's commands, each defined once in kPageCommands: its name, the thread it runs on, the
// keys of its arguments in the order they are taken, and the shape of its body (which gives each
// argument's type, and with it the reader that takes it). The dispatcher and the bodies' table
// below are both derived from that one list; start-up fills in the bodies of the features it has by
// command name (`bodies.set<"capture_heartbeat">(...)`, checked when compiling), and a body left
// alone answers that its command is not available yet.
//
// A body receives the calling window and its arguments already taken, and answers a success value
// or its own error. Whatever else it uses (the feature's services, shared state) it is given when
// it is made.
//
// Threads: the bodies of the commands that run at once are called on the event-loop thread and
// must not wait (a body that answers later, like show_desktop_notification's, answers through its
// AnswerLater instead); the others are called on a thread of the task runtime, possibly several at
// a time, and guard whatever they share.

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bridge/json_args.h"
#include "bridge/page_command.h"

namespace talvane {

using WindowRef = std::shared_ptr<CallingWindow>;
using ChannelRef = std::shared_ptr<PageChannel>;

// Where the answer of a body that answers later goes; called exactly once, from any thread.
using AnswerLater = std::function<void(PageAnswer answer)>;

// Where a command runs: inside the call on the event-loop thread, or as a task on the runtime.
enum class Runs { at_once, task };

// The shapes of a body. The argument types are those of the readers in json_args.h, plus
// ChannelRef for a channel the page passed (opened on the calling window).
template <typename... Arguments>
struct Answers {
    using Body = std::function<PageAnswer(WindowRef window, Arguments... arguments)>;
    using ArgumentTypes = std::tuple<Arguments...>;
    static constexpr bool answers_later = false;
    static Body placeholder(std::string text) {
        return [text = std::move(text)](WindowRef, Arguments...) -> PageAnswer { return ErrorAnswer{text}; };
    }
};
// Runs at once but answers later: it must not hold the event loop while a service takes its time.
template <typename... Arguments>
struct AnswersLater {
    using Body = std::function<void(WindowRef window, Arguments... arguments, AnswerLater answer)>;
    using ArgumentTypes = std::tuple<Arguments...>;
    static constexpr bool answers_later = true;
    static Body placeholder(std::string text) {
        return [text = std::move(text)](WindowRef, Arguments..., AnswerLater answer) { answer(ErrorAnswer{text}); };
    }
};

template <typename Shape, std::size_t KeyCount>
struct CommandEntry {
    static_assert(std::tuple_size_v<typename Shape::ArgumentTypes> == KeyCount,
                  "a command names one key per argument of its body");
    using BodyShape = Shape;
    std::string_view name;
    Runs runs;
    std::array<std::string_view, KeyCount> keys;
};

template <typename Shape, typename... Keys>
constexpr CommandEntry<Shape, sizeof...(Keys)> command(std::string_view name, Runs runs, Keys... keys) {
    return {name, runs, {std::string_view(keys)...}};
}

// The page's commands. The window is taken first, then the arguments in the order of their keys;
// the first that cannot be taken is the answer.
inline constexpr auto kPageCommands = std::tuple{
    command<Answers<std::string, bool>>("capture_heartbeat", Runs::at_once, "sessionId", "frame"),
    command<Answers<std::string>>("open_external_link", Runs::at_once, "url"),
    command<Answers<VoiceControls>>("set_voice_controls", Runs::at_once, "controls"),
    command<Answers<std::string>>("stop_native_capture", Runs::at_once, "sessionId"),
    command<AnswersLater<Alert>>("show_desktop_notification", Runs::at_once, "alert"),
    command<Answers<>>("list_capture_sources", Runs::task),
    command<Answers<std::string>>("capture_source_thumbnail", Runs::task, "sourceId"),
    command<Answers<std::string, std::string, std::string, bool, ChannelRef>>(
        "start_native_capture", Runs::task, "sourceId", "sessionId", "quality", "audio", "onFrame"),
    command<Answers<>>("check_desktop_update", Runs::task),
    command<Answers<ChannelRef>>("install_desktop_update", Runs::task, "onProgress"),
};

using PageCommandTable = std::remove_const_t<decltype(kPageCommands)>;
inline constexpr std::size_t kPageCommandCount = std::tuple_size_v<PageCommandTable>;

template <std::size_t I>
using PageCommandEntry = std::tuple_element_t<I, PageCommandTable>;
template <std::size_t I>
using PageCommandBody = typename PageCommandEntry<I>::BodyShape::Body;

// Every command's name, in the table's order.
inline constexpr std::array<std::string_view, kPageCommandCount> kPageCommandNames =
    std::apply([](const auto&... entry) { return std::array<std::string_view, kPageCommandCount>{entry.name...}; },
               kPageCommands);

// A command's name as a template argument: `bodies.set<"list_capture_sources">(...)`.
template <std::size_t Size>
struct CommandName {
    consteval CommandName(const char (&text)[Size]) { std::copy_n(text, Size, characters.data()); }
    constexpr std::string_view view() const { return {characters.data(), Size - 1}; }
    std::array<char, Size> characters{};
};

// The table's position of the command called `name`; a name that is not in the table does not
// compile.
template <CommandName name>
consteval std::size_t page_command_index() {
    const auto found = std::find(kPageCommandNames.begin(), kPageCommandNames.end(), name.view());
    if (found == kPageCommandNames.end()) {
        throw "not a page command";
    }
    return static_cast<std::size_t>(found - kPageCommandNames.begin());
}

// One body per command of kPageCommands, each a placeholder until it is set.
class CommandBodies {
public:
    CommandBodies() : CommandBodies(std::make_index_sequence<kPageCommandCount>{}) {}

    template <CommandName name, typename Body>
    void set(Body&& body) {
        std::get<page_command_index<name>()>(m_bodies) = std::forward<Body>(body);
    }

    template <CommandName name>
    const auto& body() const {
        return std::get<page_command_index<name>()>(m_bodies);
    }

    template <std::size_t I>
    const PageCommandBody<I>& body_at() const {
        return std::get<I>(m_bodies);
    }

private:
    template <std::size_t... I>
    explicit CommandBodies(std::index_sequence<I...>) : m_bodies(not_available_yet<I>()...) {}

    // The answer of a command whose feature is not built in.
    template <std::size_t I>
    static PageCommandBody<I> not_available_yet() {
        return PageCommandEntry<I>::BodyShape::placeholder(std::string(std::get<I>(kPageCommands).name) +
                                                           " is not available yet");
    }

    template <typename Table>
    struct BodiesOf;
    template <typename... Entries>
    struct BodiesOf<std::tuple<Entries...>> {
        using type = std::tuple<typename Entries::BodyShape::Body...>;
    };

    typename BodiesOf<PageCommandTable>::type m_bodies;
};

}  // namespace talvane
