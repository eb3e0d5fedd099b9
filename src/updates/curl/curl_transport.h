#pragma once
// The updater's HTTP transport on libcurl: a fresh easy handle per request, redirects followed
// (at most 10, only to the schemes the request allows: http and https, or https alone), TLS
// always verified against the system's certificate store, the system's proxy settings from the
// environment, and the request's low-speed limit. Any thread; requests may run concurrently.

#include "updates/updater_platform.h"

namespace talvane::updates {

class CurlTransport final : public HttpTransport {
public:
    Result<HttpResponse> get(const HttpRequest& request) override;
    Result<HttpResponseHead> get_streaming(const HttpRequest& request, const HeadCallback& on_head,
                                           const ChunkCallback& on_chunk) override;
};

}  // namespace talvane::updates
