#pragma once
// What the shell's local origin answers for a URL: the launcher file the URL names, with its
// content type and, for an HTML file, the page security policy; or "not found". The toolkit glue
// (local_origin_scheme.h) only copies this answer into the web view's response. No toolkit header
// here; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "context/asset_table.h"

namespace talvane::shell {

struct LocalOriginAnswer {
    int status = 404;  // 200 or 404
    // Plain text with 404, so the web view shows an empty page rather than keeping the last one.
    std::string content_type;
    std::span<const std::uint8_t> body;  // the table's bytes; empty with 404
    std::optional<std::string> content_security_policy;  // HTML files only
};

// The table path a URL of the local origin names: the URL is parsed (dot segments, encoded ones
// included, are resolved by the parser, so no path can climb above the root), it must be
// kLocalScheme://kLocalHost/ with no credentials and no port, query and fragment are ignored, and
// the path is percent-decoded (a decoded '/', '\' or control character gives nothing, so decoding
// never makes new segments). Nothing for any other URL.
std::optional<std::string> local_file_path(std::string_view url);

// The Content-Type of a table path, from the extension of its last segment; a name without one
// (LICENSE) is plain text.
std::string_view content_type_for(std::string_view path);

// The full answer for a request of `url`.
LocalOriginAnswer answer_local_request(const context::AssetTable& table, std::string_view configured_policy,
                                       std::string_view url);

}  // namespace talvane::shell
