#include "shell/local_origin_files.h"

#include <algorithm>
#include <array>
#include <utility>

#include "context/local_origin.h"
#include "context/served_policy.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace talvane::shell {
namespace {

constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
constexpr std::string_view kPlainTextType = "text/plain; charset=utf-8";
constexpr std::string_view kUnknownType = "application/octet-stream";

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypesByExtension = {{
    {"html", kHtmlType},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"txt", kPlainTextType},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"webp", "image/webp"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"wasm", "application/wasm"},
}};

bool lower_equals(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char c, char l) {
               return url::detail::ascii_lower(c) == l;
           });
}

bool is_html(std::string_view path) { return content_type_for(path) == kHtmlType; }

}  // namespace

std::optional<std::string> local_file_path(std::string_view url) {
    const std::optional<url::Url> parsed = url::Url::parse(url);
    if (!parsed || parsed->scheme() != context::kLocalScheme || parsed->has_opaque_path()) {
        return std::nullopt;
    }
    if (parsed->host() != std::optional<std::string>(std::string(context::kLocalHost)) || parsed->port() ||
        !parsed->username().empty() || parsed->password()) {
        return std::nullopt;
    }
    std::string path = url::detail::percent_decode(parsed->pathname());
    const bool has_backslash_or_control = std::any_of(path.begin(), path.end(), [](char c) {
        return c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    if (has_backslash_or_control || path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    // A '/' that decoding produced would be a segment boundary the parser never saw.
    const std::string encoded = parsed->pathname();
    if (std::count(path.begin(), path.end(), '/') != std::count(encoded.begin(), encoded.end(), '/')) {
        return std::nullopt;
    }
    return path;
}

std::string_view content_type_for(std::string_view path) {
    const std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return kPlainTextType;
    }
    const std::string_view extension = name.substr(dot + 1);
    for (const auto& [known, type] : kTypesByExtension) {
        if (lower_equals(extension, known)) {
            return type;
        }
    }
    return kUnknownType;
}

LocalOriginAnswer answer_local_request(const context::AssetTable& table, std::string_view configured_policy,
                                       std::string_view url) {
    LocalOriginAnswer answer;
    answer.content_type = std::string(kPlainTextType);
    const std::optional<std::string> path = local_file_path(url);
    if (!path) {
        return answer;
    }
    const std::optional<std::span<const std::uint8_t>> bytes = table.find(*path);
    if (!bytes) {
        return answer;
    }
    answer.status = 200;
    answer.content_type = std::string(content_type_for(*path));
    answer.body = *bytes;
    if (is_html(*path)) {
        answer.content_security_policy = context::served_page_policy(configured_policy, table, *path);
    }
    return answer;
}

}  // namespace talvane::shell
