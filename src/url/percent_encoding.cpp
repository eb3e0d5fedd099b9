#include "url/percent_encoding.h"

#include <array>

namespace talvane::url::detail {
namespace {

constexpr std::uint8_t bit(EncodeSet set) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set)); }

// One byte per input byte; bit n is set when the byte belongs to EncodeSet n.
constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool c0 = c < 0x20 || c > 0x7E;
        const bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        const bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        const bool special_query = query || c == '\'';
        const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
        const bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                              (c >= '[' && c <= '^') || c == '|';
        const bool component = userinfo || (c >= '$' && c <= '&') || c == '+' || c == ',';
        std::uint8_t bits = 0;
        if (c0) bits |= bit(EncodeSet::c0_control);
        if (fragment) bits |= bit(EncodeSet::fragment);
        if (query) bits |= bit(EncodeSet::query);
        if (special_query) bits |= bit(EncodeSet::special_query);
        if (path) bits |= bit(EncodeSet::path);
        if (userinfo) bits |= bit(EncodeSet::userinfo);
        if (component) bits |= bit(EncodeSet::component);
        table[static_cast<std::size_t>(c)] = bits;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> k_sets = make_table();
constexpr char k_hex_upper[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) noexcept { return (k_sets[byte] & bit(set)) != 0; }

void percent_encode_byte(std::string& out, unsigned char byte, EncodeSet set) {
    if (!in_encode_set(byte, set)) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    const char encoded[3] = {'%', k_hex_upper[byte >> 4], k_hex_upper[byte & 0xF]};
    out.append(encoded, 3);
}

void percent_encode(std::string& out, std::string_view bytes, EncodeSet set) {
    for (const char c : bytes) percent_encode_byte(out, static_cast<unsigned char>(c), set);
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        if (c == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
            is_ascii_hex_digit(input[i + 2])) {
            out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace talvane::url::detail
