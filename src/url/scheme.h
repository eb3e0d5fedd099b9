#pragma once
// The special schemes and their default ports.

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvane::url::detail {

enum class SchemeType : std::uint8_t { not_special, ftp, file, http, https, ws, wss };

constexpr SchemeType scheme_type(std::string_view scheme) noexcept {
    if (scheme == "http") return SchemeType::http;
    if (scheme == "https") return SchemeType::https;
    if (scheme == "ws") return SchemeType::ws;
    if (scheme == "wss") return SchemeType::wss;
    if (scheme == "ftp") return SchemeType::ftp;
    if (scheme == "file") return SchemeType::file;
    return SchemeType::not_special;
}

constexpr bool is_special(SchemeType type) noexcept { return type != SchemeType::not_special; }

constexpr std::optional<std::uint16_t> default_port(SchemeType type) noexcept {
    switch (type) {
        case SchemeType::ftp: return 21;
        case SchemeType::http: case SchemeType::ws: return 80;
        case SchemeType::https: case SchemeType::wss: return 443;
        case SchemeType::file: case SchemeType::not_special: return std::nullopt;
    }
    __builtin_unreachable();
}

}  // namespace talvane::url::detail
