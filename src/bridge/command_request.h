#pragma once
// How a request on the command channel becomes a command call and how its answer goes back, free
// of any toolkit: the page interface POSTs to talvane-ipc://localhost/<command key,
// percent-encoded>?document=<token> with the JSON argument object as the body; the browser adds
// the calling document's Origin. Also the scripts that carry channel messages into the page.
//
// Pure functions of their arguments; any thread may call.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "bridge/page_command.h"
#include "context/command_authority.h"

namespace talvane {

// Every command call goes to this prefix; what follows is the percent-encoded command key.
inline constexpr std::string_view kCommandEndpoint = "talvane-ipc://localhost/";

// The query parameter naming the calling document (see is_document_token).
inline constexpr std::string_view kDocumentParameter = "document";

// Our answer to anything that is not a call of the page interface: not a POST, no Origin or one we
// cannot read, no document token, or a malformed command key.
inline constexpr std::string_view kForeignCallRefusal =
    "Talvane takes command calls only through its page interface";

// The key prefix of the shell's window commands.
inline constexpr std::string_view kWindowCommandPrefix = "plugin:window|";

// The page function that receives channel messages; defined by the page interface.
inline constexpr std::string_view kChannelDeliveryFunction = "__talvaneChannelMessage";

// What the command channel saw of one request.
struct IncomingRequest {
    std::string_view method;
    std::string_view uri;
    std::optional<std::string_view> origin;  // the Origin header, when the request had one
};

// How the page interface types every call's body, a string: this text, then ";key=" and the body
// key of the run. Only a body so typed is read. WebKitGTK (2.50) cannot hand the program a body
// that holds a Blob (a Blob, a File, FormData with a file, a Request made of one) and ends the
// whole process trying; nothing the request shows before its body is read tells such a body from
// a string's, and a page may set any Content-Type it likes. The key is drawn at random for each
// run and lives only inside the page interface's script, which sends nothing but strings, so a
// body that carries it is a string's.
inline constexpr std::string_view kPageInterfaceBodyType = "text/plain;charset=UTF-8";

// What stands in the page interface's script for the body key until the shell puts the run's key
// there (with_body_key).
inline constexpr std::string_view kBodyKeyPlaceholder = "@TALVANE_BODY_KEY@";

// A body key: 32 lowercase hexadecimal digits.
bool is_body_key(std::string_view text);

// `script` with every kBodyKeyPlaceholder replaced by `key`.
std::string with_body_key(std::string_view script, std::string_view key);

// The Content-Type the page interface sends with `key`.
std::string page_interface_body_type(std::string_view key);

// Whether a call's body may be read: its Content-Type header is exactly
// page_interface_body_type(key), and `key` is a body key.
bool is_page_interface_body(std::optional<std::string_view> content_type, std::string_view key);

// A request that is a call of the page interface.
struct CommandEnvelope {
    std::string command_key;  // decoded, exactly as the page passed it
    std::string document;     // the calling document's token
    context::CallOrigin origin;
    std::string origin_text;  // the Origin header as sent, for the answer's CORS header
};

// A document token: 32 lowercase hexadecimal digits that the page interface draws at random when
// a document starts. It names the document in channel messages, which travel as script text, so
// nothing else may pass.
bool is_document_token(std::string_view text);

// Percent-decodes a command key; fails on a '%' that is not followed by two hexadecimal digits.
Result<std::string> decode_command_key(std::string_view encoded);

// The page origin of a call: local when the Origin header parses to a local app URL, remote with
// that URL otherwise; nothing when it does not parse ("null" included).
std::optional<context::CallOrigin> classify_call_origin(std::string_view origin_header);

// Reads the request line and headers of a call. Any failure is kForeignCallRefusal.
Result<CommandEnvelope> read_command_request(const IncomingRequest& request);

// Where an allowed call goes: a window command to the calling window, any other key of the shell's
// "plugin:" form to a not-found answer (the shell serves no other), the rest to the dispatcher.
enum class CallRoute { window_command, unknown_shell_command, dispatcher };
CallRoute route_of(std::string_view command_key);

// The five window commands that pages may call.
enum class WindowCommand { minimize, toggle_maximize, close, start_dragging, is_maximized };
// The window command of a key "plugin:window|<name>"; nothing for any other key or name.
std::optional<WindowCommand> window_command_of(std::string_view command_key);

// "Command {} not found", with the key as sent.
std::string command_not_found_text(std::string_view command_key);

// An answer as the command channel sends it back.
struct HttpAnswer {
    unsigned status = 200;
    std::string_view reason;
    std::string_view content_type;
    std::string body;
};

inline constexpr unsigned kAnswerOk = 200;
inline constexpr unsigned kAnswerError = 400;
inline constexpr unsigned kAnswerForeign = 403;

// Success as JSON (200, application/json), raw bytes (200, application/octet-stream), an error as a
// JSON string (400, application/json).
HttpAnswer http_answer(PageAnswer answer);
// The refusal of a request that is not a call of the page interface (403, a JSON string).
HttpAnswer foreign_call_answer();

// Standard base64 with padding.
std::string encode_base64(std::span<const std::uint8_t> bytes);

// Scripts evaluated in the page's main frame to hand it one channel event. The page drops them
// unless `document` is its own token. `document` must pass is_document_token.
std::string channel_bytes_script(std::string_view document, std::uint64_t channel, std::span<const std::uint8_t> bytes);
std::string channel_json_script(std::string_view document, std::uint64_t channel, const nlohmann::json& message);
std::string channel_close_script(std::string_view document, std::uint64_t channel);

// The document a channel belongs to. A web view counts its documents: every new document
// (navigation, reload) starts a new generation, and a channel reaches the page only while the web
// view still shows the generation it was opened in, and only the document whose token it carries.
struct ChannelAddress {
    std::uint64_t generation = 0;
    std::string document;
    std::uint64_t channel = 0;
};

inline bool channel_reaches(const ChannelAddress& address, std::uint64_t current_generation) {
    return address.generation == current_generation;
}

}  // namespace talvane
