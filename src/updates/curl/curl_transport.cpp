#include "updates/curl/curl_transport.h"

#include <curl/curl.h>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace talvane::updates::curl {
namespace {

constexpr long kMaxRedirects = 10;
constexpr std::string_view kStoppedText = "the transfer was stopped";

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

// curl_global_init is not thread-safe in every libcurl; it runs once, whoever asks first.
[[nodiscard]] bool curl_ready() {
    static std::once_flag once;
    static CURLcode code = CURLE_FAILED_INIT;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return code == CURLE_OK;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// State of one transfer, shared with curl's callbacks. No exception may cross them: one caught
// there is kept and the transfer stopped.
struct Transfer {
    const HeadCallback* on_head = nullptr;
    const ChunkCallback* on_chunk = nullptr;
    const std::function<bool()>* stop_requested = nullptr;
    HttpResponseHead head;
    bool head_delivered = false;
    bool stopped = false;
    std::exception_ptr failure;
    CURL* handle = nullptr;

    // The head is complete once the body starts or the transfer ends; a redirect's or an interim
    // response's head is replaced by the next status line before that.
    bool deliver_head() {
        if (head_delivered) return !stopped;
        head_delivered = true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        head.status = static_cast<int>(status);
        if (on_head != nullptr && !(*on_head)(head)) stopped = true;
        return !stopped;
    }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    try {
        const std::string_view line(data, length);
        if (line.substr(0, 5) == "HTTP/") {
            transfer->head.headers.clear();  // a new response (after a redirect or 1xx) begins
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            transfer->head.headers.push_back(
                {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
        }
        return length;
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;
    }
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    try {
        if (!transfer->deliver_head()) return 0;
        const std::span<const std::uint8_t> chunk(reinterpret_cast<const std::uint8_t*>(data), length);
        if (transfer->on_chunk != nullptr && !(*transfer->on_chunk)(chunk)) {
            transfer->stopped = true;
            return 0;
        }
        return length;
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;
    }
}

// libcurl calls this often while data flows and about once a second while it waits (connecting,
// the TLS handshake, a silent server), so a stop request ends the transfer within about a second.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    try {
        if (transfer->stop_requested != nullptr && *transfer->stop_requested && (*transfer->stop_requested)()) {
            transfer->stopped = true;
            return 1;
        }
        return 0;
    } catch (...) {
        transfer->failure = std::current_exception();
        return 1;
    }
}

Result<HttpResponseHead> perform(const HttpRequest& request, const HeadCallback& on_head,
                                 const ChunkCallback& on_chunk) {
    if (request.stop_requested && request.stop_requested()) return make_error(std::string(kStoppedText));
    if (!curl_ready()) return make_error("the HTTP library could not start");
    EasyHandle handle(curl_easy_init());
    if (!handle) return make_error("the HTTP library could not make a client");

    HeaderList headers;
    for (const HttpHeader& header : request.headers) {
        const std::string line = header.name + ": " + header.value;
        curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
        if (extended == nullptr) return make_error("the HTTP library could not hold the request headers");
        static_cast<void>(headers.release());
        headers.reset(extended);
    }

    Transfer transfer;
    transfer.on_head = &on_head;
    transfer.on_chunk = &on_chunk;
    transfer.stop_requested = &request.stop_requested;
    transfer.handle = handle.get();
    char error_text[CURL_ERROR_SIZE] = {};

    CURL* h = handle.get();
    // The request's URL and every redirect are held to the same schemes.
    const char* protocols = request.schemes == AllowedSchemes::https_only ? "https" : "http,https";
    const bool configured =
        curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header_line) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body_bytes) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
        (!request.connect_timeout ||
         curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count() * 1000)) ==
             CURLE_OK) &&
        (!request.timeout ||
         curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count() * 1000)) == CURLE_OK) &&
        (!request.low_speed ||
         (curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed->bytes_per_second)) ==
              CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed->window.count())) ==
              CURLE_OK));
    if (!configured) return make_error("the HTTP library refused the request's settings");

    const CURLcode code = curl_easy_perform(h);
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (code == CURLE_OK) {
        // An empty body never called the body callback.
        if (!transfer.deliver_head()) return make_error(std::string(kStoppedText));
        return std::move(transfer.head);
    }
    if (transfer.stopped) return make_error(std::string(kStoppedText));
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
        // A redirect to a scheme the request does not allow: curl refused it before asking, and
        // the effective URL is the refused target.
        long redirects = 0;
        const char* target = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK && redirects > 0 &&
            curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &target) == CURLE_OK && target != nullptr) {
            return make_error("refused a redirect to " + std::string(target) +
                              (request.schemes == AllowedSchemes::https_only ? ": only https is allowed"
                                                                             : ": only http and https are allowed"));
        }
    }
    const std::string detail = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
    return make_error(detail);
}

}  // namespace

Result<HttpResponse> CurlTransport::get(const HttpRequest& request) {
    HttpResponse response;
    const HeadCallback keep_head = [](const HttpResponseHead&) { return true; };
    const ChunkCallback keep_body = [&response](std::span<const std::uint8_t> chunk) {
        response.body.insert(response.body.end(), chunk.begin(), chunk.end());
        return true;
    };
    auto head = perform(request, keep_head, keep_body);
    if (!head) return make_error(head.error());
    response.head = std::move(head).value();
    return response;
}

Result<HttpResponseHead> CurlTransport::get_streaming(const HttpRequest& request, const HeadCallback& on_head,
                                                      const ChunkCallback& on_chunk) {
    return perform(request, on_head, on_chunk);
}

}  // namespace talvane::updates::curl
