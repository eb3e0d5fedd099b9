#pragma once
// The updater's HTTP transport on libcurl: a fresh easy handle per request, redirects followed
// (at most 10, only to the schemes the request allows: http and https, or https alone; a refused
// one is named in the error), TLS always verified against the system's certificate store, the
// system's proxy settings from the environment, the request's time-outs and low-speed limit, and
// its stop request polled by curl's progress callback. Any thread; requests may run concurrently.

#include "updates/updater_platform.h"

namespace talvane::updates::curl {

class CurlTransport final : public HttpTransport {
public:
    Result<HttpResponse> get(const HttpRequest& request) override;
    Result<HttpResponseHead> get_streaming(const HttpRequest& request, const HeadCallback& on_head,
                                           const ChunkCallback& on_chunk) override;
};

}  // namespace talvane::updates::curl
