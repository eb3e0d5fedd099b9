#include "shell/command_channel.h"

#include <libsoup/soup.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <exception>
#include <string>
#include <utility>

#include "base/callback_boundary.h"
#include "bridge/command_request.h"
#include "context/local_origin.h"
#include "glib/event_loop_affinity.h"
#include "glib/glib_handles.h"
#include "shell/event_loop.h"
#include "shell/gtk_webview_window.h"
#include "shell/native_webview.h"
#include "shell/page_channel.h"

namespace talvane::shell::detail {

// Answers one scheme request on the event-loop thread. Carries the WebKit request, referenced,
// from the moment the request arrives until it is answered, so a request that WebKit abandons
// meanwhile (its page has gone) is still a valid object to answer into the void.
class PendingRequest {
public:
    PendingRequest(WebKitURISchemeRequest* request, std::string origin)
        : m_request(glib::GObjectPtr<WebKitURISchemeRequest>::share(request)), m_origin(std::move(origin)) {}
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    // Anything left unanswered is answered here; see release_pending for the thread.
    ~PendingRequest() {
        if (m_request) {
            answer(http_answer(ErrorAnswer{std::string(kEndedWithoutAnswer)}));
        }
    }

    // Event-loop thread, once.
    void answer(HttpAnswer answer) {
        if (!m_request) {
            return;
        }
        auto* body = new std::string(std::move(answer.body));
        auto bytes = glib::RefPtr<GBytes, g_bytes_ref, g_bytes_unref>::adopt(g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, body));
        auto stream = glib::GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
        auto response = glib::GObjectPtr<WebKitURISchemeResponse>::adopt(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
        const std::string reason(answer.reason);
        const std::string content_type(answer.content_type);
        webkit_uri_scheme_response_set_status(response.get(), answer.status, reason.c_str());
        webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
        // The page may read the answer; whoever it is, the access check has already decided
        // what the call could do.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // WebKit builds the page's view of the answer from these headers alone.
        soup_message_headers_append(headers, "Content-Type", content_type.c_str());
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        if (!m_origin.empty()) {
            soup_message_headers_append(headers, "Access-Control-Allow-Origin", m_origin.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
        glib::GObjectPtr<WebKitURISchemeRequest> request = std::move(m_request);
        webkit_uri_scheme_request_finish_with_response(request.get(), response.get());
    }

    // A request that can no longer reach the loop (the process is ending) keeps its reference:
    // only the loop may release it.
    void abandon() noexcept { (void)new glib::GObjectPtr<WebKitURISchemeRequest>(std::move(m_request)); }

private:
    static constexpr std::string_view kEndedWithoutAnswer = "the command ended without an answer";

    glib::GObjectPtr<WebKitURISchemeRequest> m_request;
    std::string m_origin;
};

namespace {

// The largest argument object a page may send. The biggest real one, a notification with its
// texts and link, is a few KiB; 1 MiB leaves that a wide margin while bounding what a page can
// make the event-loop thread parse and hold (the tree of the worst 1 MiB body stays in the tens
// of MiB, see bench/command_channel).
constexpr gsize kMaxBodyBytes = 1024 * 1024;
// A body up to this size that is already whole in memory is read and parsed on the event loop
// itself when no call is waiting on the arguments thread: a few microseconds, two thread hops
// fewer. The biggest real argument objects fit.
constexpr gsize kSmallBodyBytes = 4 * 1024;
constexpr std::string_view kUnreadableArguments = "invalid args for command `";
constexpr std::string_view kNotFromPageInterface = "the command arguments did not come from the page interface";

std::string draw_body_key() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char byte : bytes) {
        key.push_back(kHex[byte >> 4]);
        key.push_back(kHex[byte & 0xf]);
    }
    return key;
}

// Deletes a pending request on the event-loop thread, whichever thread lets it go.
void release_pending(std::shared_ptr<PendingRequest> pending) {
    if (!pending || is_event_loop_thread()) {
        return;  // destroyed right here
    }
    auto* carried = new std::shared_ptr<PendingRequest>(std::move(pending));
    Status posted = run_on_event_loop([carried] { delete carried; });
    if (!posted) {
        (*carried)->abandon();
        delete carried;
    }
}

// The receiver of an AnswerSlot: hands the answer to the loop. Dropped without an answer (a task
// the runtime never ran), it still has the request answered, on the loop.
class AnswerDelivery {
public:
    explicit AnswerDelivery(std::shared_ptr<PendingRequest> pending) : m_pending(std::move(pending)) {}
    AnswerDelivery(AnswerDelivery&&) noexcept = default;
    AnswerDelivery& operator=(AnswerDelivery&&) = delete;
    AnswerDelivery(const AnswerDelivery&) = delete;
    ~AnswerDelivery() { release_pending(std::move(m_pending)); }

    void operator()(PageAnswer answer) {
        std::shared_ptr<PendingRequest> pending = std::move(m_pending);
        if (!pending) {
            return;
        }
        if (is_event_loop_thread()) {
            pending->answer(http_answer(std::move(answer)));
            return;
        }
        // Mapped on this thread; the loop only finishes the request.
        auto* work = new std::pair<std::shared_ptr<PendingRequest>, HttpAnswer>(std::move(pending),
                                                                                http_answer(std::move(answer)));
        Status posted = run_on_event_loop([work] {
            work->first->answer(std::move(work->second));
            delete work;
        });
        if (!posted) {
            work->first->abandon();
            delete work;
        }
    }

private:
    std::shared_ptr<PendingRequest> m_pending;
};

class CallingDocument final : public CallingWindow {
public:
    CallingDocument(std::shared_ptr<ViewLink> link, std::uint64_t generation, std::string document)
        : m_link(std::move(link)), m_generation(generation), m_document(std::move(document)) {}

    std::string label() const override { return m_link->label(); }

    std::optional<std::string> current_url() const override {
        std::shared_ptr<GtkWebViewWindow> window = m_link->window();
        if (!window || m_link->gone()) {
            return std::nullopt;
        }
        return window->url();
    }

    std::shared_ptr<PageChannel> open_channel(PageChannelId channel) override {
        return std::make_shared<NativePageChannel>(m_link, ChannelAddress{m_generation, m_document, channel.id});
    }

private:
    std::shared_ptr<ViewLink> m_link;
    std::uint64_t m_generation;
    std::string m_document;
};

// Whether a read may wait for the stream's data, or must stop when it would wait.
enum class Reading { may_wait, never_waits };

// Reads on into `body` until the stream ends (true) or `body` holds more than `limit` bytes
// (false; it stops right there). Reading that never waits also stops (false) where it would have
// to wait. No stream is an empty body. Any thread.
Result<bool> read_into(GInputStream* stream, std::string& body, gsize limit, Reading reading = Reading::may_wait) {
    if (stream == nullptr) {
        return true;
    }
    char buffer[64 * 1024];
    while (body.size() <= limit) {
        glib::ErrorSlot error;
        const gsize wanted = std::min<gsize>(sizeof buffer, limit + 1 - body.size());
        const gssize read = reading == Reading::may_wait
                                ? g_input_stream_read(stream, buffer, wanted, nullptr, error.out())
                                : g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(stream), buffer,
                                                                           wanted, nullptr, error.out());
        if (read < 0) {
            if (reading == Reading::never_waits && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
                return false;
            }
            return make_error(error.text());
        }
        if (read == 0) {
            return true;
        }
        body.append(buffer, static_cast<std::size_t>(read));
    }
    return false;
}

// Whether the whole body is in this process's memory, so that reading it never waits: WebKit hands
// it over as a stream that can poll unless part of it is a file.
bool body_in_memory(GInputStream* stream) {
    return stream == nullptr ||
           (G_IS_POLLABLE_INPUT_STREAM(stream) && g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream)));
}

// The refusal of a call's arguments.
std::string arguments_refusal(const std::string& key, std::string_view reason) {
    return std::string(kUnreadableArguments) + key + "`: " + std::string(reason);
}

// The argument object of a call whose whole body is `body`, or the answer that refuses it.
Result<ArgumentObject> parse_arguments(std::string_view body, const std::string& key) {
    Result<ArgumentObject> arguments = parse_argument_object(body);
    if (!arguments) {
        return make_error(arguments_refusal(key, arguments.error()));
    }
    return arguments;
}

// The argument object of a call whose body is `body` so far and the rest of `stream`, at most
// kMaxBodyBytes in all, or the answer that refuses it. Any thread.
Result<ArgumentObject> read_arguments(GInputStream* stream, std::string body, const std::string& key) {
    Result<bool> whole = read_into(stream, body, kMaxBodyBytes);
    if (!whole) {
        return make_error(arguments_refusal(key, whole.error()));
    }
    if (!*whole) {
        return make_error(arguments_refusal(key, "the argument object is too large"));
    }
    return parse_arguments(body, key);
}

PageAnswer run_window_command(WindowCommand command, GtkWebViewWindow& window) {
    Status done = Status::success();
    switch (command) {
        case WindowCommand::minimize: done = window.minimize(); break;
        case WindowCommand::toggle_maximize: done = window.toggle_maximize(); break;
        case WindowCommand::close: done = window.close(); break;
        case WindowCommand::start_dragging: done = window.start_dragging(); break;
        case WindowCommand::is_maximized:
            if (!window.alive()) {
                return ErrorAnswer{"the window " + window.label() + " has been destroyed"};
            }
            return JsonAnswer{window.is_maximized()};
    }
    if (!done) {
        return ErrorAnswer{done.error()};
    }
    return JsonAnswer{nullptr};
}

}  // namespace

class CommandChannel : public std::enable_shared_from_this<CommandChannel> {
public:
    CommandChannel(const context::CommandAuthority& authority, bridge::CommandHandler handler)
        : m_authority(authority), m_handler(std::move(handler)) {}

    void install(WebKitWebContext* context) {
        glib::assert_on_event_loop();
        const std::string scheme(context::kCommandScheme);
        webkit_web_context_register_uri_scheme(context, scheme.c_str(), &CommandChannel::on_request,
                                               new std::weak_ptr<CommandChannel>(weak_from_this()),
                                               [](gpointer data) { delete static_cast<std::weak_ptr<CommandChannel>*>(data); });
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        // Secure, or https pages could not reach it (mixed content); CORS-enabled, so pages of
        // other origins may call it and read the answer we allow them to.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }

    // After the event loop has ended: calls still waiting for their arguments are dropped (and
    // answered into the void).
    void drop_handler() {
        m_arguments.shut_down();
        m_handler = nullptr;
    }

private:
    static void on_request(WebKitURISchemeRequest* request, gpointer data) {
        std::shared_ptr<CommandChannel> self = static_cast<std::weak_ptr<CommandChannel>*>(data)->lock();
        // handle() answers before anything can throw past it; should it not have, the pending
        // request it made has answered on its way out.
        run_at_callback_boundary("command request", [&] {
            if (self) {
                self->handle(request);
                return;
            }
            PendingRequest(request, "").answer(foreign_call_answer());
        });
    }

    void handle(WebKitURISchemeRequest* request) {
        const gchar* method = webkit_uri_scheme_request_get_http_method(request);
        const gchar* uri = webkit_uri_scheme_request_get_uri(request);
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;

        auto pending = std::make_shared<PendingRequest>(request, origin != nullptr ? origin : "");
        Result<CommandEnvelope> envelope = read_command_request(IncomingRequest{
            method != nullptr ? method : "", uri != nullptr ? uri : "",
            origin != nullptr ? std::optional<std::string_view>(origin) : std::nullopt});
        if (!envelope) {
            pending->answer(foreign_call_answer());
            return;
        }
        const std::string& key = envelope->command_key;

        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        std::shared_ptr<ViewLink> link = view != nullptr ? ViewLink::link_of(view) : nullptr;
        const std::string label = link ? link->label() : std::string();
        if (!context::check_command_access(m_authority, key, label, label, envelope->origin)) {
            pending->answer(http_answer(ErrorAnswer{context::command_refusal_text(key)}));
            return;
        }

        switch (route_of(key)) {
            case CallRoute::window_command: {
                std::optional<WindowCommand> command = window_command_of(key);
                std::shared_ptr<GtkWebViewWindow> window = link ? link->window() : nullptr;
                if (!command || !window) {
                    pending->answer(http_answer(ErrorAnswer{command_not_found_text(key)}));
                    return;
                }
                pending->answer(http_answer(run_window_command(*command, *window)));
                return;
            }
            case CallRoute::unknown_shell_command:
                pending->answer(http_answer(ErrorAnswer{command_not_found_text(key)}));
                return;
            case CallRoute::dispatcher:
                break;
        }

        // Whatever else a call carries, its body is not touched unless the page interface sent it.
        const char* body_type = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
        if (!is_page_interface_body(body_type != nullptr ? std::optional<std::string_view>(body_type) : std::nullopt,
                                    page_interface_body_key())) {
            pending->answer(http_answer(ErrorAnswer{arguments_refusal(key, kNotFromPageInterface)}));
            return;
        }
        std::shared_ptr<CallingWindow> window;
        if (link) {
            window = std::make_shared<CallingDocument>(link, link->generation(), envelope->document);
        }
        auto body = glib::GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
        std::string read;
        if (dispatch_small(key, body.get(), read, window, pending)) {
            return;
        }
        // Reading and parsing up to 1 MiB of arguments is the arguments thread's work, so that the
        // event loop goes on serving meanwhile; the call comes back to the loop to be dispatched.
        // One thread, and no small call passes while one waits there, so calls reach the handler
        // in the order the page sent them.
        auto job = std::make_shared<ArgumentsJob>(
            ArgumentsJob{key, std::move(read), std::move(body), std::move(window), AnswerDelivery(std::move(pending))});
        ++m_off_loop;
        if (!m_arguments.push([weak = weak_from_this(), job] { read_off_loop(weak, job); })) {
            --m_off_loop;
            job->delivery(ErrorAnswer{command_not_found_text(key)});
        }
    }

    // Event-loop thread. A body that is whole in memory (so reading never waits) and small is read
    // and parsed right here, unless a call still waits on the arguments thread (which this one
    // must not overtake). True: the call has been dispatched or refused. False: `read` holds what
    // was read of the body, if anything; the rest is the arguments thread's.
    bool dispatch_small(const std::string& key, GInputStream* body, std::string& read,
                        std::shared_ptr<CallingWindow>& window, std::shared_ptr<PendingRequest>& pending) {
        if (m_off_loop != 0 || !body_in_memory(body)) {
            return false;
        }
        Result<bool> whole = read_into(body, read, kSmallBodyBytes, Reading::never_waits);
        if (whole && !*whole) {
            return false;
        }
        Result<ArgumentObject> arguments =
            whole ? parse_arguments(read, key) : Result<ArgumentObject>(make_error(arguments_refusal(key, whole.error())));
        if (!arguments) {
            pending->answer(http_answer(ErrorAnswer{arguments.error()}));
            return true;
        }
        dispatch(key, std::move(*arguments), std::move(window), AnswerDelivery(std::move(pending)));
        return true;
    }

    // What a call carries to the arguments thread and back: the body read so far and the rest of
    // it. The delivery answers the page from any thread and, dropped unanswered, still has the
    // request answered on the loop.
    struct ArgumentsJob {
        std::string key;
        std::string read;
        glib::GObjectPtr<GInputStream> body;
        std::shared_ptr<CallingWindow> window;
        AnswerDelivery delivery;
    };

    // Arguments thread. The call comes back to the loop, refused or to be dispatched, so that the
    // loop knows when none waits here any more.
    static void read_off_loop(const std::weak_ptr<CommandChannel>& weak, const std::shared_ptr<ArgumentsJob>& job) {
        auto arguments = std::make_shared<Result<ArgumentObject>>(
            read_arguments(job->body.get(), std::move(job->read), job->key));
        job->body.reset();
        // When the loop is gone the job is dropped here, and its delivery answers the void.
        (void)run_on_event_loop([weak, job, arguments] {
            std::shared_ptr<CommandChannel> self = weak.lock();
            if (self) {
                --self->m_off_loop;
            }
            if (!*arguments) {
                job->delivery(ErrorAnswer{arguments->error()});
                return;
            }
            if (!self) {
                job->delivery(ErrorAnswer{command_not_found_text(job->key)});
                return;
            }
            self->dispatch(job->key, std::move(**arguments), std::move(job->window), std::move(job->delivery));
        });
    }

    void dispatch(const std::string& key, ArgumentObject arguments, std::shared_ptr<CallingWindow> window,
                  AnswerDelivery delivery) {
        assert(is_event_loop_thread());
        PageCall call{key, std::move(arguments), std::move(window), AnswerSlot(std::move(delivery))};
        const bool taken = run_at_callback_boundary("command handler", false, [&] { return m_handler && m_handler(call); });
        if (!taken && call.answer.open()) {
            call.answer.send(ErrorAnswer{command_not_found_text(key)});
        }
    }

    const context::CommandAuthority& m_authority;
    bridge::CommandHandler m_handler;
    // Event-loop thread: calls handed to the arguments thread that have not come back yet.
    std::size_t m_off_loop = 0;
    WorkerPool m_arguments{"talvane-args", 1, 1};
};

const std::string& page_interface_body_key() {
    static const std::string key = draw_body_key();
    return key;
}

std::vector<std::string> with_body_key(const std::vector<std::string>& scripts) {
    std::vector<std::string> keyed;
    keyed.reserve(scripts.size());
    for (const std::string& script : scripts) {
        keyed.push_back(talvane::with_body_key(script, page_interface_body_key()));
    }
    return keyed;
}

CommandBridge::CommandBridge(const context::AppContext& context, const bridge::CommandHandlerFactory& factory) {
    bridge::CommandHandler handler;
    if (factory) {
        handler = factory(bridge::CommandServices{m_runtime, m_runtime, context});
    }
    m_channel = std::make_shared<CommandChannel>(context.authority, std::move(handler));
}

CommandBridge::~CommandBridge() { shut_down(); }

void CommandBridge::install(WebKitWebContext* context) { m_channel->install(context); }

void CommandBridge::attach(const std::shared_ptr<GtkWebViewWindow>& window) {
    glib::assert_on_event_loop();
    const std::weak_ptr<GtkWebViewWindow> weak = window;
    const std::string label = window->label();
    (void)window->with_webview([&](NativeWebView& native) {
        ViewLink::attach(native.view(), std::make_shared<ViewLink>(label, weak));
    });
}

void CommandBridge::shut_down() {
    m_runtime.shut_down();
    m_channel->drop_handler();
}

}  // namespace talvane::shell::detail
