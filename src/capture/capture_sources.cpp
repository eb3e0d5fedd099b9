#include "capture/capture_sources.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "capture/capture_texts.h"

namespace talvane::capture {
namespace {

// " · " between a screen's position and its friendly name (U+00B7 MIDDLE DOT).
constexpr std::string_view kScreenNameSeparator = " \xC2\xB7 ";
constexpr std::string_view kFallbackScreenName = "Display";

nlohmann::ordered_json source_json(const CaptureSource& source) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = source.id;
    json["name"] = source.name;
    json["kind"] = source.kind;
    json["width"] = source.width;
    json["height"] = source.height;
    return json;
}

// Decodes one UTF-8 code point at `at`; a byte that does not start a valid sequence counts as
// itself (never white space).
char32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        code = (code << 6) | (next & 0x3F);
    }
    at += length;
    return code;
}

// The code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool qualifies(const WindowFacts& window) {
    return window.visible && window.has_client_area && !window.child && !window.tool_window;
}

}  // namespace

nlohmann::ordered_json capture_sources_json(const std::vector<CaptureSource>& sources) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const CaptureSource& source : sources) {
        list.push_back(source_json(source));
    }
    return list;
}

bool is_blank_title(std::string_view title) {
    std::size_t at = 0;
    while (at < title.size()) {
        if (!is_white_space(next_code_point(title, at))) {
            return false;
        }
    }
    return true;
}

Result<std::vector<CaptureSource>> SourceRegistry::collect_capture_sources(SourceEnumerator& enumerator,
                                                                           const CaptureClock& clock) {
    auto listing = m_listing.lock();
    if (!listing) {
        return make_error(std::string(text::SOURCES_BUSY));
    }
    if (!(*listing)->listed_at) {
        (*listing)->listed_at = clock.now();  // first use: the registry is created empty now
    }

    std::map<std::string, ListedSource, std::less<>> entries;
    std::vector<CaptureSource> sources;

    Result<std::vector<ScreenFacts>> screens = enumerator.list_screens();
    if (!screens) {
        return make_error(std::string(text::COULD_NOT_LIST_SCREENS));
    }
    std::size_t position = 0;
    for (const ScreenFacts& screen : *screens) {
        ++position;
        std::string id = "screen-" + std::to_string(m_next_source_number.fetch_add(1));
        std::string name = "Screen " + std::to_string(position);
        name += kScreenNameSeparator;
        name += screen.friendly_name ? std::string_view(*screen.friendly_name) : kFallbackScreenName;
        sources.push_back(CaptureSource{id, std::move(name), "screen", screen.width, screen.height});
        entries.emplace(std::move(id), ListedSource{SourceKind::screen, screen.handle, screen.identity, 0});
    }

    Result<std::vector<WindowFacts>> windows = enumerator.list_windows();
    if (!windows) {
        return make_error(std::string(text::COULD_NOT_LIST_WINDOWS));
    }
    for (const WindowFacts& window : *windows) {
        if (!qualifies(window) || !window.title || is_blank_title(*window.title) || window.process_id == 0) {
            continue;
        }
        std::string id = "window-" + std::to_string(m_next_source_number.fetch_add(1));
        sources.push_back(CaptureSource{id, *window.title, "window", window.width, window.height});
        entries.emplace(std::move(id),
                        ListedSource{SourceKind::window, window.handle, *window.title, window.process_id});
    }

    (*listing)->entries = std::move(entries);
    (*listing)->listed_at = clock.now();
    return sources;
}

Result<CaptureTarget> SourceRegistry::resolve_capture_source(std::string_view id, SourceEnumerator& enumerator,
                                                             const CaptureClock& clock) {
    auto listing = m_listing.lock();
    if (!listing) {
        return make_error(std::string(text::SOURCES_BUSY));
    }
    const TimePoint now = clock.now();
    if (!(*listing)->listed_at) {
        (*listing)->listed_at = now;  // first use: the registry is created empty now
    }
    // Exactly 300 s still passes.
    if (now - *(*listing)->listed_at > SOURCE_LIST_MAX_AGE) {
        return make_error(std::string(text::LIST_TOO_OLD));
    }
    const auto entry = (*listing)->entries.find(id);
    if (entry == (*listing)->entries.end()) {
        return make_error(std::string(text::SOURCE_GONE));
    }
    const ListedSource& listed = entry->second;

    bool unchanged = false;
    if (listed.kind == SourceKind::window) {
        const std::optional<WindowFacts> window = enumerator.read_window(listed.handle);
        unchanged = window && qualifies(*window) && window->title && *window->title == listed.identity &&
                    window->process_id != 0 && window->process_id == listed.process_id;
    } else {
        const std::optional<std::string> identity = enumerator.read_screen_identity(listed.handle);
        unchanged = identity && *identity == listed.identity;
    }
    if (!unchanged) {
        return make_error(std::string(text::SOURCE_CHANGED));
    }
    return CaptureTarget{listed.kind, listed.handle, listed.process_id};
}

SourceRegistry& capture_sources() {
    static SourceRegistry registry;
    return registry;
}

}  // namespace talvane::capture
