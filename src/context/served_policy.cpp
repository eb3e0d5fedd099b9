#include "context/served_policy.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace talvane::context {
namespace {

constexpr std::string_view kAsciiWhitespace = " \t\n\f\r";
constexpr std::string_view kSelf = "'self'";
constexpr std::string_view kNone = "'none'";

std::string_view trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kAsciiWhitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kAsciiWhitespace);
    return text.substr(first, last - first + 1);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// One directive as the policy wrote it: its trimmed text, its name (as written) and its sources.
struct Directive {
    std::string text;
    std::string name;
    std::vector<std::string> sources;
    bool changed = false;
};

std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> directives;
    std::size_t start = 0;
    while (start <= policy.size()) {
        const std::size_t end = std::min(policy.find(';', start), policy.size());
        const std::string_view token = trim(policy.substr(start, end - start));
        start = end + 1;
        if (token.empty()) {
            continue;
        }
        Directive directive;
        directive.text = std::string(token);
        const std::string_view text = directive.text;
        std::size_t position = std::min(text.find_first_of(kAsciiWhitespace), text.size());
        directive.name = std::string(text.substr(0, position));
        while (position < text.size()) {
            const std::size_t source_start = text.find_first_not_of(kAsciiWhitespace, position);
            if (source_start == std::string_view::npos) {
                break;
            }
            const std::size_t source_end = std::min(text.find_first_of(kAsciiWhitespace, source_start), text.size());
            directive.sources.emplace_back(text.substr(source_start, source_end - source_start));
            position = source_end;
        }
        directives.push_back(std::move(directive));
    }
    return directives;
}

// The first directive of that name: a browser ignores any later one.
Directive* find_directive(std::vector<Directive>& directives, std::string_view name) {
    const auto found = std::find_if(directives.begin(), directives.end(),
                                    [&](const Directive& directive) { return equals_ignoring_case(directive.name, name); });
    return found == directives.end() ? nullptr : &*found;
}

bool has_source(const std::vector<std::string>& sources, std::string_view source) {
    return std::any_of(sources.begin(), sources.end(),
                       [&](const std::string& listed) { return equals_ignoring_case(listed, source); });
}

void receive_hashes(Directive& directive, std::span<const ScriptHash> hashes) {
    std::vector<std::string>& sources = directive.sources;
    std::erase_if(sources, [](const std::string& source) { return equals_ignoring_case(source, kNone); });
    if (!has_source(sources, kSelf)) {
        sources.insert(sources.begin(), std::string(kSelf));
    }
    for (const ScriptHash& hash : hashes) {
        // Hash sources compare case-sensitively (base64 is).
        if (std::find(sources.begin(), sources.end(), hash.text) == sources.end()) {
            sources.push_back(hash.text);
        }
    }
    directive.changed = true;
}

std::string serialize(const std::vector<Directive>& directives) {
    std::string policy;
    for (const Directive& directive : directives) {
        if (!policy.empty()) {
            policy += "; ";
        }
        if (!directive.changed) {
            policy += directive.text;
            continue;
        }
        policy += directive.name;
        for (const std::string& source : directive.sources) {
            policy += ' ';
            policy += source;
        }
    }
    return policy;
}

}  // namespace

std::string add_script_hashes(std::string_view policy, std::span<const ScriptHash> hashes) {
    if (hashes.empty()) {
        return std::string(policy);
    }
    std::vector<Directive> directives = parse_policy(policy);
    if (Directive* script_src = find_directive(directives, "script-src")) {
        receive_hashes(*script_src, hashes);
    } else if (Directive* default_src = find_directive(directives, "default-src")) {
        // Scripts fell back to default-src; the new directive starts from the same sources so that
        // nothing default-src allowed is lost.
        Directive added;
        added.name = "script-src";
        added.sources = default_src->sources;
        directives.push_back(std::move(added));
        receive_hashes(directives.back(), hashes);
    } else {
        return std::string(policy);
    }
    if (Directive* script_src_elem = find_directive(directives, "script-src-elem")) {
        receive_hashes(*script_src_elem, hashes);
    }
    return serialize(directives);
}

std::string served_page_policy(std::string_view configured_policy, const AssetTable& table, std::string_view page) {
    std::vector<ScriptHash> hashes = table.global_script_hashes();
    const std::span<const ScriptHash> own = table.page_script_hashes(page);
    hashes.insert(hashes.end(), own.begin(), own.end());
    return add_script_hashes(configured_policy, hashes);
}

}  // namespace talvane::context
