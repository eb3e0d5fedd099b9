#include "url/utf8.h"

namespace talvane::url::detail {
namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

constexpr bool is_tab_or_newline(unsigned char b) noexcept { return b == '\t' || b == '\n' || b == '\r'; }

// Length of the valid UTF-8 sequence starting at `i`, or 0 when the bytes there are invalid;
// `invalid_length` then receives the length of the maximal subpart to replace (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& invalid_length) noexcept {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0) lower = 0xA0;
        if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;
    } else {
        invalid_length = 1;
        return 0;
    }
    std::size_t seen = 0;
    while (seen < needed) {
        const std::size_t at = i + 1 + seen;
        if (at >= s.size()) break;
        const auto b = static_cast<unsigned char>(s[at]);
        if (b < lower || b > upper) break;
        lower = 0x80;
        upper = 0xBF;
        ++seen;
    }
    if (seen == needed) return needed + 1;
    invalid_length = seen + 1;
    return 0;
}

}  // namespace

bool is_clean_utf8(std::string_view bytes, TabsAndNewlines tabs) noexcept {
    const bool drop = tabs == TabsAndNewlines::remove;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            if (drop && is_tab_or_newline(b)) return false;
            ++i;
            continue;
        }
        std::size_t invalid = 0;
        const std::size_t len = sequence_length(bytes, i, invalid);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

void append_clean_utf8(std::string& out, std::string_view bytes, TabsAndNewlines tabs) {
    const bool drop = tabs == TabsAndNewlines::remove;
    out.reserve(out.size() + bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            if (!(drop && is_tab_or_newline(b))) out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        std::size_t invalid = 0;
        const std::size_t len = sequence_length(bytes, i, invalid);
        if (len == 0) {
            out.append(k_replacement);
            i += invalid;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
}

}  // namespace talvane::url::detail
