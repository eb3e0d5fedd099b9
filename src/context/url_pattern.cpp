#include "context/url_pattern.h"

#include <algorithm>

#include "context/security_policy.h"

namespace talvane::context {
namespace {

enum class Wildcards { star, star_and_question_mark };

// Matches `text` as a whole against `pattern`, in which '*' stands for any run of characters and,
// when asked, '?' for any one character. Greedy with one backtrack point: linear in practice for
// the short labels and paths it sees.
bool wildcard_match(std::string_view pattern, std::string_view text, Wildcards wildcards) {
    const bool question_mark = wildcards == Wildcards::star_and_question_mark;
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && (pattern[p] == text[t] || (question_mark && pattern[p] == '?'))) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool is_plain_path_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    constexpr std::string_view kOthers = "-._~/!$&',;=@*";
    return kOthers.find(c) != std::string_view::npos;
}

bool has_dot_segment(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
    auto parts = parse_remote_url_pattern(text);
    if (!parts) {
        return make_error(parts.error());
    }
    const auto fail = [&](std::string_view why) {
        return make_error("Unsupported remote URL pattern '" + std::string(text) + "': " + std::string(why));
    };
    if (parts->scheme.find('+') != std::string::npos) {
        return fail("'+' in the scheme is a pattern modifier");
    }
    // The page URL's host is compared in its serialized form, so the pattern's host must already
    // be in that form (no IPv4 shorthand, no trailing forms the host parser rewrites).
    const auto probe = url::Url::parse(parts->scheme + "://" + parts->host + "/");
    if (!probe || probe->host() != parts->host) {
        return fail("the host is not in canonical form");
    }
    if (!std::all_of(parts->path.begin(), parts->path.end(), is_plain_path_char)) {
        return fail("the path uses pattern syntax other than '*'");
    }
    if (has_dot_segment(parts->path)) {
        return fail("the path has a dot segment");
    }
    UrlPattern pattern;
    pattern.m_text = std::string(text);
    pattern.m_scheme = std::move(parts->scheme);
    pattern.m_host = std::move(parts->host);
    pattern.m_pathname = parts->path == "/" ? "*" : std::move(parts->path);
    return pattern;
}

bool UrlPattern::matches(const url::Url& page) const {
    if (page.scheme() != m_scheme) {
        return false;
    }
    const auto host = page.host();
    if (!host || *host != m_host) {
        return false;
    }
    if (page.port().has_value()) {
        return false;
    }
    return wildcard_match(m_pathname, page.pathname(), Wildcards::star);
}

Result<GlobPattern> GlobPattern::compile(std::string_view text) {
    constexpr std::string_view kUnsupported = "[]{}\\";
    if (text.find_first_of(kUnsupported) != std::string_view::npos) {
        return make_error("Unsupported label glob '" + std::string(text) + "'");
    }
    GlobPattern pattern;
    pattern.m_text = std::string(text);
    return pattern;
}

bool GlobPattern::matches(std::string_view label) const {
    return wildcard_match(m_text, label, Wildcards::star_and_question_mark);
}

}  // namespace talvane::context
