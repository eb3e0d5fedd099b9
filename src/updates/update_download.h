#pragma once
// The download of an update package with its progress messages. Platform-free: the network is an
// HttpTransport. Runs on the install's task thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "updates/pending_update.h"
#include "updates/updater_platform.h"

namespace talvane::updates {

// One progress message: bytes received so far (the chunk just received included) and the
// package's size from `Content-Length`, or null.
struct UpdateProgress {
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
    friend bool operator==(const UpdateProgress&, const UpdateProgress&) = default;
};

// {"downloaded":N,"total":M|null}, members in this order.
[[nodiscard]] nlohmann::json update_progress_json(const UpdateProgress& progress);

// A `Content-Length` value: printable ASCII, an optional "+", then decimal digits that fit in 64
// bits. Anything else is no length.
[[nodiscard]] std::optional<std::uint64_t> parse_content_length(std::string_view value);
// The first `Content-Length` header (name in any case), read as above.
[[nodiscard]] std::optional<std::uint64_t> content_length(const std::vector<HttpHeader>& headers);

// "404 Not Found": the code and its standard reason phrase (the code alone when it has none).
[[nodiscard]] std::string status_with_reason(int status);

// GET on the update's URL with its headers, "Accept: application/octet-stream" unless they hold
// an Accept already, and the updater's User-Agent; no time limit of its own, but a connect time-out
// (UPDATE_CONNECT_TIMEOUT), a low-speed limit (under 1 KiB/s for 60 s), a size limit (the
// announced length, else 1 GiB) and https alone, for the URL and every redirect. Calls
// `on_progress` once per received chunk, in order, before the next chunk is read. Ends at once,
// failed, when `stop_requested` (may be empty) answers true. On failure nothing of the package is
// kept.
[[nodiscard]] Result<std::vector<std::uint8_t>> download_update(
    HttpTransport& transport, const UpdateHandle& update,
    const std::function<void(const UpdateProgress& progress)>& on_progress,
    const std::function<bool()>& stop_requested = {});

}  // namespace talvane::updates
