#pragma once
// Percent-encoding and decoding of byte strings, and the standard's percent-encode sets.
// Pure functions; any thread may call.

#include <cstdint>
#include <string>
#include <string_view>

namespace talvane::url::detail {

// Each set contains the C0 controls and every code point above U+007E, so every byte of a
// multi-byte UTF-8 sequence is always encoded: encoding byte by byte is encoding by code point.
enum class EncodeSet : std::uint8_t {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
};

bool in_encode_set(unsigned char byte, EncodeSet set) noexcept;

// Appends `byte`, or "%XX" (upper-case hex) when the byte is in `set`.
void percent_encode_byte(std::string& out, unsigned char byte, EncodeSet set);
void percent_encode(std::string& out, std::string_view bytes, EncodeSet set);

// "%XX" with two hex digits becomes the byte; every other byte stands as it is.
std::string percent_decode(std::string_view input);

constexpr bool is_ascii_digit(int c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(int c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_alphanumeric(int c) noexcept { return is_ascii_digit(c) || is_ascii_alpha(c); }
constexpr bool is_ascii_hex_digit(int c) noexcept {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char ascii_lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
constexpr int hex_value(int c) noexcept {
    return is_ascii_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}

}  // namespace talvane::url::detail
