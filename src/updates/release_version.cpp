#include "updates/release_version.h"

#include <algorithm>
#include <string>

namespace talvane::updates {
namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Build identifiers may carry leading zeros ("001"): they compare by value first, and equal
// values by their written length, so that the order stays total.
std::strong_ordering compare_build_identifiers(std::string_view a, std::string_view b) {
    const bool a_numeric = is_digits(a);
    const bool b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        const auto trim = [](std::string_view n) {
            const auto first = n.find_first_not_of('0');
            return first == std::string_view::npos ? std::string_view{} : n.substr(first);
        };
        const std::string_view a_value = trim(a);
        const std::string_view b_value = trim(b);
        if (a_value.size() != b_value.size()) return a_value.size() <=> b_value.size();
        if (const auto c = a_value.compare(b_value) <=> 0; c != 0) return c;
        return a.size() <=> b.size();
    }
    if (a_numeric != b_numeric) {
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

}  // namespace

Result<context::SemanticVersion> parse_release_version(std::string_view text) {
    const auto first = text.find_first_not_of('v');
    return context::parse_semantic_version(first == std::string_view::npos ? std::string_view{} : text.substr(first));
}

std::strong_ordering compare_release_versions(const context::SemanticVersion& a, const context::SemanticVersion& b) {
    if (const auto c = a <=> b; c != 0) {
        return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    const auto common = std::min(a.build.size(), b.build.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const auto c = compare_build_identifiers(a.build[i], b.build[i]); c != 0) return c;
    }
    return a.build.size() <=> b.build.size();
}

bool is_newer_release(const context::SemanticVersion& release, const context::SemanticVersion& running) {
    return compare_release_versions(release, running) > 0;
}

}  // namespace talvane::updates
