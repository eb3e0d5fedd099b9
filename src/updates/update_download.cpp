/*
 * Downloads an update package over https into memory with progress messages and size limits.
 * `download_update` builds a streaming GET and hands the transport two callbacks: the head
 * callback refuses a non-2xx status or an announced length above the limit and reserves the
 * buffer; the chunk callback checks each chunk against what is left of the allowed size, reports
 * progress and appends. The callbacks only record why they refused; after the transport returns,
 * the error is chosen in this order: a stop, a refused status, a refused size, then the
 * transport's own failure.
 */
#include "updates/update_download.h"

#include <algorithm>
#include <charconv>
#include <span>

#include "updates/update_check.h"
#include "updates/update_texts.h"
#include "url/url.h"

namespace talvane::updates {
namespace {

// Packages up to this size get their whole buffer at once when the length is announced; a
// larger announcement is not trusted that far before the bytes arrive.
constexpr std::uint64_t kMaxReserve = 512ull * 1024 * 1024;

// What keeps a stalled or endless download from holding the update lock for ever, while a large
// package on a slow line still finishes: no time limit, but a transfer that averages under 1 KiB/s
// for a whole minute is given up, and the package may not outgrow its announced length or, with
// none announced, 1 GiB (the whole package is held in memory until it is verified).
constexpr LowSpeedLimit kDownloadLowSpeed{1024, std::chrono::seconds(60)};
// Twice `kMaxReserve`: an announcement between 512 MiB and 1 GiB is accepted but gets no buffer
// reserved ahead.
constexpr std::uint64_t kMaxPackageBytes = 1ull << 30;

constexpr std::string_view kNotHttps = "the update package URL is not https";
constexpr std::string_view kAnnouncedTooLarge = "the update package announces more bytes than an update may have";
constexpr std::string_view kLongerThanAnnounced = "the update package is longer than its announced length";
constexpr std::string_view kTooLarge = "the update package is larger than an update may be";

// Folds only ASCII letters; any other byte must match exactly, and strings of different lengths
// never match.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Codes not listed give an empty view, which `status_with_reason` turns into the bare number.
std::string_view reason_phrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return {};
    }
}

}  // namespace

nlohmann::json update_progress_json(const UpdateProgress& progress) {
    nlohmann::json value = nlohmann::json::object();
    value["downloaded"] = progress.downloaded;
    // An absent length becomes JSON null rather than a missing member, so the page always sees
    // both members.
    value["total"] = progress.total ? nlohmann::json(*progress.total) : nlohmann::json(nullptr);
    return value;
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    // Any byte outside printable ASCII, such as a tab or a byte of 0x80 or more, gives no length.
    if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) {
        return std::nullopt;
    }
    // `std::from_chars` does not take a "+", so one is stripped here; "++5" then fails the digit
    // test and "+" alone is empty.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    // Also rejects "", "-1" and " 5", since only digits may remain.
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    // A value above 2^64 - 1, such as "18446744073709551616", makes `from_chars` report out of
    // range and gives no length.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc{} || end != value.data() + value.size()) {
        return std::nullopt;
    }
    return length;
}

// Only the first matching header counts: if it does not parse, the answer is no length even when a
// later one would.
std::optional<std::uint64_t> content_length(const std::vector<HttpHeader>& headers) {
    for (const HttpHeader& header : headers) {
        if (equals_ignoring_case(header.name, "Content-Length")) {
            return parse_content_length(header.value);
        }
    }
    return std::nullopt;
}

// For example 404 gives "404 Not Found" and 299, which has no phrase, gives "299".
std::string status_with_reason(int status) {
    const std::string_view reason = reason_phrase(status);
    return reason.empty() ? std::to_string(status) : std::to_string(status) + " " + std::string(reason);
}

Result<std::vector<std::uint8_t>> download_update(HttpTransport& transport, const UpdateHandle& update,
                                                  const std::function<void(const UpdateProgress& progress)>& on_progress,
                                                  const std::function<bool()>& stop_requested) {
    // A Quit before the start sends nothing to the network.
    if (stop_requested && stop_requested()) {
        return make_error(std::string(texts::kStoppedByQuit));
    }
    const std::optional<url::Url> package_url = url::Url::parse(update.download_url);
    // The URL is checked here as well as by `https_only`, which also holds for redirects.
    if (!package_url || package_url->scheme() != "https") {
        return make_error(std::string(kNotHttps));
    }
    // No total time-out: only the connect time-out, the low-speed limit and the size limit end a
    // slow transfer.
    HttpRequest request{.url = update.download_url,
                        .headers = update.headers,
                        .timeout = std::nullopt,
                        .schemes = AllowedSchemes::https_only,
                        .low_speed = kDownloadLowSpeed,
                        .connect_timeout = UPDATE_CONNECT_TIMEOUT,
                        .stop_requested = stop_requested};
    // An Accept from the update's headers, in any case, is kept rather than replaced.
    const bool has_accept = std::any_of(request.headers.begin(), request.headers.end(),
                                        [](const HttpHeader& h) { return equals_ignoring_case(h.name, "Accept"); });
    if (!has_accept) {
        request.headers.push_back({"Accept", "application/octet-stream"});
    }
    request.headers.push_back({"User-Agent", updater_user_agent()});

    // Set by the callbacks when they return false, so the error names the reason instead of the
    // transport's failure.
    std::optional<int> refused_status;
    std::optional<std::string_view> refused_size;
    UpdateProgress progress;
    std::vector<std::uint8_t> package;
    const auto on_head = [&](const HttpResponseHead& head) {
        // A redirect the transport does not follow, such as 304, is refused here like 404.
        if (head.status < 200 || head.status > 299) {
            refused_status = head.status;
            return false;
        }
        progress.total = content_length(head.headers);
        // For example an announced 2 GiB is refused before any body byte is read.
        if (progress.total && *progress.total > kMaxPackageBytes) {
            refused_size = kAnnouncedTooLarge;
            return false;
        }
        if (progress.total && *progress.total <= kMaxReserve) {
            package.reserve(static_cast<std::size_t>(*progress.total));
        }
        return true;
    };
    const auto on_chunk = [&](std::span<const std::uint8_t> chunk) {
        // An empty chunk neither counts nor sends a progress message.
        if (chunk.empty()) return true;
        // The room left is the announced length, or 1 GiB, minus what arrived; `downloaded` never
        // passes that limit, so the subtraction cannot wrap. With 1000 announced and 900 received,
        // a 200-byte chunk exceeds the 100 left and is refused, while one of exactly 100 is taken.
        if (chunk.size() > progress.total.value_or(kMaxPackageBytes) - progress.downloaded) {
            refused_size = progress.total ? kLongerThanAnnounced : kTooLarge;
            return false;
        }
        progress.downloaded += chunk.size();
        // Sent before the chunk is appended, with `downloaded` already counting it.
        on_progress(progress);
        package.insert(package.end(), chunk.begin(), chunk.end());
        return true;
    };
    auto head = transport.get_streaming(request, on_head, on_chunk);
    // Tested first, so a Quit during the transfer is reported as the stop even when a callback had
    // refused too.
    if (stop_requested && stop_requested()) {
        return make_error(std::string(texts::kStoppedByQuit));
    }
    if (refused_status) {
        return make_error(std::string(texts::kDownloadStatusPrefix) + status_with_reason(*refused_status));
    }
    if (refused_size) {
        return make_error(std::string(*refused_size));
    }
    // Reached only when neither callback refused.
    if (!head) {
        return make_error("the download failed: " + head.error());
    }
    return package;
}

}  // namespace talvane::updates
