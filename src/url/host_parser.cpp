#include "url/host_parser.h"

#include <array>
#include <cstdint>

#include "url/idna.h"
#include "url/percent_encoding.h"
#include "url/utf8.h"

namespace talvane::url::detail {
namespace {

// Larger than any valid IPv4 part; numbers saturate here instead of overflowing.
constexpr std::uint64_t k_ipv4_number_cap = std::uint64_t{1} << 40;

constexpr bool is_forbidden_host_code_point(unsigned char c) noexcept {
    switch (c) {
        case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
        case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

constexpr bool is_forbidden_domain_code_point(unsigned char c) noexcept {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The IPv4 number parser. nullopt is failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char c : input) {
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex_digit(c)) {
            digit = static_cast<unsigned>(hex_value(c));
        } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
            digit = static_cast<unsigned>(c - '0');
        } else {
            return std::nullopt;
        }
        value = value * radix + digit;
        if (value > k_ipv4_number_cap) value = k_ipv4_number_cap;
    }
    return value;
}

bool ends_in_a_number(std::string_view domain) {
    std::string_view last = domain;
    if (!last.empty() && last.back() == '.') {
        last.remove_suffix(1);
        // A lone "." splits into two empty parts; with the last removed one empty part is left.
        if (last.empty()) return false;
    }
    const auto dot = last.rfind('.');
    if (dot != std::string_view::npos) last = last.substr(dot + 1);
    if (last.empty()) return false;
    bool all_digits = true;
    for (const char c : last) all_digits = all_digits && is_ascii_digit(c);
    return all_digits || parse_ipv4_number(last).has_value();
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    out.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) out.push_back('.');
    }
    return out;
}

std::optional<std::string> parse_ipv4(std::string_view input) {
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    if (!input.empty() && input.back() == '.') {
        // "1.2.3.4." is allowed; a lone "." yields one empty part, which fails below.
        if (input.size() > 1) input.remove_suffix(1);
    }
    std::size_t start = 0;
    while (true) {
        const auto dot = input.find('.', start);
        const auto part = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == 4) return std::nullopt;
        const auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers[count++] = *number;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    const std::uint64_t last = numbers[count - 1];
    if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    return serialize_ipv4(static_cast<std::uint32_t>(address));
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const std::size_t n = input.size();
    auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_ascii_hex_digit(at(p))) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            p -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (!is_ascii_digit(at(p))) return std::nullopt;
                while (is_ascii_digit(at(p))) {
                    const int number = at(p) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0) ++end;
        if (end - i > best) {
            best = end - i;
            compress = i;
        }
        i = end;
    }
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (address[i] >> shift) & 0xF;
            if (leading && digit == 0 && shift != 0) continue;
            leading = false;
            out.push_back(k_hex[digit]);
        }
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
    for (const char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    std::string out;
    out.reserve(input.size());
    percent_encode(out, input, EncodeSet::c0_control);
    return out;
}

bool is_ascii(std::string_view s) noexcept {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain_utf8) {
    std::string result;
    if (is_ascii(domain_utf8)) {
        // For compatibility with the web, an ASCII domain is only lower-cased: Punycode labels
        // that UTS #46 would reject (or map) are kept as they are.
        result.reserve(domain_utf8.size());
        for (const char c : domain_utf8) result.push_back(ascii_lower(c));
    } else {
        auto mapped = uts46_to_ascii(domain_utf8);
        if (!mapped) return std::nullopt;
        result = std::move(*mapped);
    }
    if (result.empty()) return std::nullopt;
    return result;
}

std::optional<std::string> parse_host(std::string_view input, HostKind kind) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return std::nullopt;
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        return serialize_ipv6(*address);
    }
    if (kind == HostKind::opaque) return parse_opaque_host(input);

    std::optional<std::string> ascii;
    if (is_ascii(input) && input.find('%') == std::string_view::npos) {
        ascii = domain_to_ascii(input);  // the common case: nothing to decode
    } else {
        // Percent-decoding may produce bytes that are not UTF-8; they decode to U+FFFD.
        std::string decoded = percent_decode(input);
        std::string domain;
        if (is_clean_utf8(decoded, TabsAndNewlines::keep)) {
            domain = std::move(decoded);
        } else {
            append_clean_utf8(domain, decoded, TabsAndNewlines::keep);
        }
        ascii = domain_to_ascii(domain);
    }
    if (!ascii) return std::nullopt;
    for (const char c : *ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

}  // namespace talvane::url::detail
