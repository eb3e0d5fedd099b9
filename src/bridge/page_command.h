#pragma once
// A command call of the page, as the shell hands it to the dispatcher, and the few services of the
// shell that the dispatcher and the command bodies see: the calling window, channels back to the
// page, and the asynchronous runtime with its blocking pool.
// The shell's adapters implement the interfaces; tests use fakes.

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/json_args.h"

namespace talvane {

// --- Answers ------------------------------------------------------------------------------------

// A success value, sent to the page as JSON (null when the command has no value).
struct JsonAnswer {
    nlohmann::ordered_json value;  // keys go out in the order the body wrote them
};

// A success value sent to the page as raw bytes (the thumbnail's JPEG).
struct BytesAnswer {
    std::vector<std::uint8_t> bytes;
};

// A refusal or failure; the page receives the text as a JSON string.
struct ErrorAnswer {
    std::string message;
};

using PageAnswer = std::variant<JsonAnswer, BytesAnswer, ErrorAnswer>;

// The shell's answer slot of one call. Move-only; exactly one answer goes through it, from
// whichever thread the command ends on. The shell carries the answer to the page (or drops it
// when the page has gone away).
class AnswerSlot {
public:
    AnswerSlot() = default;

    template <typename Deliver>
        requires std::is_invocable_v<Deliver&, PageAnswer>
    explicit AnswerSlot(Deliver deliver) : m_deliver(std::make_unique<Holder<Deliver>>(std::move(deliver))) {}

    AnswerSlot(AnswerSlot&&) noexcept = default;
    AnswerSlot& operator=(AnswerSlot&&) noexcept = default;
    AnswerSlot(const AnswerSlot&) = delete;
    AnswerSlot& operator=(const AnswerSlot&) = delete;

    // True until the answer has gone (and for a slot that never had a receiver: false).
    bool open() const noexcept { return m_deliver != nullptr; }

    // Hands the answer over; a second answer is a caller bug.
    void send(PageAnswer answer) {
        assert(open());
        std::unique_ptr<Receiver> deliver = std::move(m_deliver);
        deliver->deliver(std::move(answer));
    }

private:
    struct Receiver {
        virtual ~Receiver() = default;
        virtual void deliver(PageAnswer answer) = 0;
    };
    template <typename Deliver>
    struct Holder final : Receiver {
        explicit Holder(Deliver d) : deliver_fn(std::move(d)) {}
        void deliver(PageAnswer answer) override { deliver_fn(std::move(answer)); }
        Deliver deliver_fn;
    };

    std::unique_ptr<Receiver> m_deliver;
};

// --- What the shell supplies --------------------------------------------------------------------

// A native channel back to the web view that passed it. Closes when the last holder lets it go.
// Any thread may send.
class PageChannel {
public:
    virtual ~PageChannel() = default;
    // False when the message could not be handed to the page (the page has gone away).
    virtual bool send_bytes(std::vector<std::uint8_t> message) = 0;
    virtual bool send_json(const nlohmann::json& message) = 0;
};

// The window of the web view that a call came from. Shared: a body may keep it beyond the call
// (for instance to hand work for it to the event loop). Any thread may call; the shell carries the
// question to the event-loop thread where the web view requires it.
class CallingWindow {
public:
    virtual ~CallingWindow() = default;
    virtual std::string label() const = 0;
    // The URL the web view shows now, or nothing when it cannot be read.
    virtual std::optional<std::string> current_url() const = 0;
    // The native channel for the channel the page passed in this call.
    virtual std::shared_ptr<PageChannel> open_channel(PageChannelId channel) = 0;
};

// The shell's asynchronous runtime, which runs the commands marked as tasks. Tasks run detached,
// concurrently with each other and with the event loop. Any thread may spawn.
class TaskRuntime {
public:
    virtual ~TaskRuntime() = default;
    virtual void spawn(std::function<void()> task) = 0;
};

// The runtime's pool for blocking work (enumerating sources, starting a capture, thumbnails), so
// that a task does not hold a runtime thread while it waits on the system. Any thread may spawn.
class BlockingPool {
public:
    virtual ~BlockingPool() = default;
    virtual void spawn_blocking(std::function<void()> work) = 0;
};

// One command call, as the shell hands it over on the event-loop thread.
struct PageCall {
    std::string command;
    ArgumentObject arguments;
    // Null when the calling web view is not part of a window.
    std::shared_ptr<CallingWindow> window;
    AnswerSlot answer;
};

}  // namespace talvane
