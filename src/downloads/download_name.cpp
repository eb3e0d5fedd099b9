#include "downloads/download_name.h"

#include <algorithm>

namespace talvane::downloads {
namespace {

// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// The extension, with its dot, when the name has one after a first character; else empty.
std::string_view extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot);
}

// `stem` + `tail` + extension of `name`, the stem shortened so that the whole fits the limit.
std::string fit(std::string_view name, std::string_view tail) {
    std::string_view extension = extension_of(name);
    if (extension.size() + tail.size() >= kMaxDownloadNameBytes / 2) {
        extension = {};  // an absurd extension is not worth keeping
    }
    const std::string_view stem = name.substr(0, name.size() - extension.size());
    std::string fitted(utf8_prefix(stem, kMaxDownloadNameBytes - extension.size() - tail.size()));
    fitted += tail;
    fitted += extension;
    return fitted;
}

// Characters drawn like a slash, in UTF-8: DIVISION SLASH, FRACTION SLASH, BIG SOLIDUS and
// FULLWIDTH SOLIDUS.
constexpr std::string_view kSlashLookAlikes[] = {"\xE2\x88\x95", "\xE2\x81\x84", "\xE2\xA7\xB8", "\xEF\xBC\x8F"};

// Where the last path component of `name` starts: after its last slash, backslash or character
// drawn like a slash.
std::size_t last_component_start(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    for (const std::string_view look_alike : kSlashLookAlikes) {
        if (const std::size_t found = name.rfind(look_alike); found != std::string_view::npos) {
            start = std::max(start, found + look_alike.size());
        }
    }
    return start;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
    // Control characters go first, so that none hides a character drawn like a slash.
    std::string visible;
    for (const char c : suggested) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            visible += c;
        }
    }
    std::string name = visible.substr(last_component_start(visible));
    const std::size_t start = name.find_first_not_of(". ");
    name = start == std::string::npos ? std::string() : name.substr(start);
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    if (name.empty()) {
        return std::string(kFallbackDownloadName);
    }
    return fit(name, "");
}

std::string numbered_download_name(std::string_view name, unsigned number) {
    if (number == 0) {
        return fit(name, "");
    }
    return fit(name, " (" + std::to_string(number) + ")");
}

}  // namespace talvane::downloads
