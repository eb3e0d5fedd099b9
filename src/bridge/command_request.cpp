#include "bridge/command_request.h"

#include <array>
#include <utility>

#include "bridge/url_trust.h"
#include "url/url.h"

namespace talvane {
namespace {

constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kBytesType = "application/octet-stream";
constexpr std::size_t kDocumentTokenLength = 32;

struct WindowCommandName {
    std::string_view name;
    WindowCommand command;
};

constexpr std::array<WindowCommandName, 5> kWindowCommands = {{
    {"minimize", WindowCommand::minimize},
    {"toggle_maximize", WindowCommand::toggle_maximize},
    {"close", WindowCommand::close},
    {"start_dragging", WindowCommand::start_dragging},
    {"is_maximized", WindowCommand::is_maximized},
}};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Serializes without ever throwing: text that is not UTF-8 is replaced, not refused. A command's
// result keeps its members in the order its body wrote them.
std::string dump_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string dump_json(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The value of `name` in a query string (no decoding: the only parameter we read is hex).
std::optional<std::string_view> query_parameter(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        std::string_view pair = query.substr(0, end);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
            return pair.substr(equals + 1);
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::string delivery_call(std::string_view document, std::uint64_t channel, std::string_view kind,
                          std::string_view payload) {
    std::string script;
    script.reserve(payload.size() + 96);
    script.append(kChannelDeliveryFunction);
    script.append("(\"");
    script.append(document);
    script.append("\",");
    script.append(std::to_string(channel));
    script.append(",\"");
    script.append(kind);
    script.append("\"");
    if (!payload.empty()) {
        script.append(",");
        script.append(payload);
    }
    script.append(")");
    return script;
}

}  // namespace

bool is_document_token(std::string_view text) {
    if (text.size() != kDocumentTokenLength) return false;
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool lower_hex = c >= 'a' && c <= 'f';
        if (!digit && !lower_hex) return false;
    }
    return true;
}

bool is_body_key(std::string_view text) { return is_document_token(text); }

std::string with_body_key(std::string_view script, std::string_view key) {
    std::string out;
    out.reserve(script.size() + key.size());
    for (std::size_t at = script.find(kBodyKeyPlaceholder); at != std::string_view::npos;
         at = script.find(kBodyKeyPlaceholder)) {
        out.append(script.substr(0, at));
        out.append(key);
        script.remove_prefix(at + kBodyKeyPlaceholder.size());
    }
    out.append(script);
    return out;
}

std::string page_interface_body_type(std::string_view key) {
    return std::string(kPageInterfaceBodyType) + ";key=" + std::string(key);
}

bool is_page_interface_body(std::optional<std::string_view> content_type, std::string_view key) {
    return is_body_key(key) && content_type && *content_type == page_interface_body_type(key);
}

Result<std::string> decode_command_key(std::string_view encoded) {
    std::string key;
    key.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c != '%') {
            key.push_back(c);
            continue;
        }
        if (i + 2 >= encoded.size()) {
            return make_error(std::string(kForeignCallRefusal));
        }
        const int high = hex_value(encoded[i + 1]);
        const int low = hex_value(encoded[i + 2]);
        if (high < 0 || low < 0) {
            return make_error(std::string(kForeignCallRefusal));
        }
        key.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return key;
}

std::optional<context::CallOrigin> classify_call_origin(std::string_view origin_header) {
    std::optional<url::Url> page = url::Url::parse(origin_header);
    if (!page) {
        return std::nullopt;
    }
    if (is_local_app_url(*page)) {
        return context::CallOrigin::local();
    }
    return context::CallOrigin::remote(std::move(*page));
}

Result<CommandEnvelope> read_command_request(const IncomingRequest& request) {
    auto refuse = [] { return make_error(std::string(kForeignCallRefusal)); };
    if (request.method != "POST" || !request.origin) {
        return refuse();
    }
    std::optional<context::CallOrigin> origin = classify_call_origin(*request.origin);
    if (!origin) {
        return refuse();
    }
    std::string_view uri = request.uri;
    if (!uri.starts_with(kCommandEndpoint)) {
        return refuse();
    }
    uri.remove_prefix(kCommandEndpoint.size());
    if (const std::size_t hash = uri.find('#'); hash != std::string_view::npos) {
        uri = uri.substr(0, hash);
    }
    const std::size_t question = uri.find('?');
    const std::string_view path = uri.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view() : uri.substr(question + 1);
    std::optional<std::string_view> document = query_parameter(query, kDocumentParameter);
    if (!document || !is_document_token(*document)) {
        return refuse();
    }
    Result<std::string> key = decode_command_key(path);
    if (!key || key->empty()) {
        return refuse();
    }
    return CommandEnvelope{std::move(*key), std::string(*document), std::move(*origin), std::string(*request.origin)};
}

CallRoute route_of(std::string_view command_key) {
    if (command_key.starts_with(kWindowCommandPrefix)) return CallRoute::window_command;
    if (command_key.starts_with("plugin:")) return CallRoute::unknown_shell_command;
    return CallRoute::dispatcher;
}

std::optional<WindowCommand> window_command_of(std::string_view command_key) {
    if (!command_key.starts_with(kWindowCommandPrefix)) return std::nullopt;
    command_key.remove_prefix(kWindowCommandPrefix.size());
    for (const WindowCommandName& entry : kWindowCommands) {
        if (entry.name == command_key) return entry.command;
    }
    return std::nullopt;
}

std::string command_not_found_text(std::string_view command_key) {
    return "Command " + std::string(command_key) + " not found";
}

HttpAnswer http_answer(PageAnswer answer) {
    if (auto* json = std::get_if<JsonAnswer>(&answer)) {
        return HttpAnswer{kAnswerOk, "OK", kJsonType, dump_json(json->value)};
    }
    if (auto* bytes = std::get_if<BytesAnswer>(&answer)) {
        return HttpAnswer{kAnswerOk, "OK", kBytesType, std::string(bytes->bytes.begin(), bytes->bytes.end())};
    }
    auto& error = std::get<ErrorAnswer>(answer);
    return HttpAnswer{kAnswerError, "Bad Request", kJsonType, dump_json(nlohmann::json(std::move(error.message)))};
}

HttpAnswer foreign_call_answer() {
    return HttpAnswer{kAnswerForeign, "Forbidden", kJsonType, dump_json(nlohmann::json(std::string(kForeignCallRefusal)))};
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.resize((bytes.size() + 2) / 3 * 4);
    char* out = text.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t triple = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *out++ = kAlphabet[(triple >> 18) & 63];
        *out++ = kAlphabet[(triple >> 12) & 63];
        *out++ = kAlphabet[(triple >> 6) & 63];
        *out++ = kAlphabet[triple & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t triple = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) triple |= std::uint32_t{bytes[i + 1]} << 8;
        *out++ = kAlphabet[(triple >> 18) & 63];
        *out++ = kAlphabet[(triple >> 12) & 63];
        *out++ = rest == 2 ? kAlphabet[(triple >> 6) & 63] : '=';
        *out++ = '=';
    }
    return text;
}

std::string channel_bytes_script(std::string_view document, std::uint64_t channel, std::span<const std::uint8_t> bytes) {
    std::string payload;
    payload.reserve((bytes.size() + 2) / 3 * 4 + 2);
    payload.push_back('"');
    payload.append(encode_base64(bytes));
    payload.push_back('"');
    return delivery_call(document, channel, "b", payload);
}

std::string channel_json_script(std::string_view document, std::uint64_t channel, const nlohmann::json& message) {
    // The JSON text goes in as a string literal that the page parses, so the page sees exactly
    // what JSON.parse makes of it (a literal object would treat "__proto__" differently).
    return delivery_call(document, channel, "j", dump_json(nlohmann::json(dump_json(message))));
}

std::string channel_close_script(std::string_view document, std::uint64_t channel) {
    return delivery_call(document, channel, "c", "");
}

}  // namespace talvane
