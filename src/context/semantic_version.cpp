#include "context/semantic_version.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace talvane::context {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What follows the first `separator` in `text` (which keeps what comes before it), or nothing when
// `text` has no separator.
std::optional<std::string_view> split_off_after(std::string_view& text, char separator) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view after = text.substr(at + 1);
    text = text.substr(0, at);
    return after;
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view identifier) {
    return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), is_digit);
}

bool has_leading_zero(std::string_view number) { return number.size() > 1 && number[0] == '0'; }

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

Result<std::uint64_t> parse_core_number(std::string_view text) {
    if (!is_numeric(text) || has_leading_zero(text)) {
        return make_error("not a version number: '" + std::string(text) + "'");
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return make_error("version number out of range: '" + std::string(text) + "'");
    }
    return value;
}

// Identifiers of the pre-release (numeric ones without leading zeros) or of the build metadata.
enum class IdentifierKind { pre_release, build };

Result<std::vector<std::string>> parse_identifiers(std::string_view text, IdentifierKind kind) {
    std::vector<std::string> identifiers;
    for (const auto identifier : split(text, '.')) {
        if (identifier.empty()) {
            return make_error("empty identifier");
        }
        if (!std::all_of(identifier.begin(), identifier.end(), is_identifier_char)) {
            return make_error("invalid character in identifier '" + std::string(identifier) + "'");
        }
        if (kind == IdentifierKind::pre_release && is_numeric(identifier) &&
            has_leading_zero(identifier)) {
            return make_error("leading zero in numeric identifier '" + std::string(identifier) +
                              "'");
        }
        identifiers.emplace_back(identifier);
    }
    return identifiers;
}

// Numeric identifiers compare as numbers (of any length: without leading zeros a longer one is
// larger), lower than alphanumeric ones, which compare by ASCII order.
std::weak_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const bool a_numeric = is_numeric(a);
    const bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) {
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric) {
        return a_numeric ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

}  // namespace

std::weak_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
    if (const auto c = a.major <=> b.major; c != 0) return c;
    if (const auto c = a.minor <=> b.minor; c != 0) return c;
    if (const auto c = a.patch <=> b.patch; c != 0) return c;
    // A version without pre-release identifiers ranks above any with them.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        return b.pre_release.size() <=> a.pre_release.size();
    }
    const auto common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) {
            return c;
        }
    }
    return a.pre_release.size() <=> b.pre_release.size();
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    const auto fail = [&](const std::string& why) {
        return make_error("Invalid semantic version '" + std::string(text) + "': " + why);
    };

    std::string_view rest = text;
    const std::optional<std::string_view> build_text = split_off_after(rest, '+');
    const std::optional<std::string_view> pre_release_text = split_off_after(rest, '-');

    const auto core = split(rest, '.');
    if (core.size() != 3) {
        return fail("expected MAJOR.MINOR.PATCH");
    }
    SemanticVersion version;
    std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto number = parse_core_number(core[i]);
        if (!number) {
            return fail(number.error());
        }
        *fields[i] = *number;
    }
    if (pre_release_text) {
        auto identifiers = parse_identifiers(*pre_release_text, IdentifierKind::pre_release);
        if (!identifiers) {
            return fail("pre-release: " + identifiers.error());
        }
        version.pre_release = std::move(identifiers).value();
    }
    if (build_text) {
        auto identifiers = parse_identifiers(*build_text, IdentifierKind::build);
        if (!identifiers) {
            return fail("build metadata: " + identifiers.error());
        }
        version.build = std::move(identifiers).value();
    }
    return version;
}

std::string to_string(const SemanticVersion& version) {
    std::string text = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
                       std::to_string(version.patch);
    const auto append = [&text](char lead, const std::vector<std::string>& identifiers) {
        for (std::size_t i = 0; i < identifiers.size(); ++i) {
            text += i == 0 ? lead : '.';
            text += identifiers[i];
        }
    };
    append('-', version.pre_release);
    append('+', version.build);
    return text;
}

}  // namespace talvane::context
