#pragma once
// Semantic versions as Semantic Versioning 2.0.0 defines them. Pure functions, any thread.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace talvane::context {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers after '-'
    std::vector<std::string> build;        // dot-separated identifiers after '+'

    // Equality includes the build metadata; ordering is SemVer precedence, which ignores it. Two
    // versions that differ only in build metadata are therefore equivalent but not equal.
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
    friend std::weak_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
};

// Parses the whole text strictly: no 'v' prefix, no white space, no leading zeros in numeric
// identifiers, non-empty identifiers of [0-9A-Za-z-] only, numbers that fit in 64 bits.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

std::string to_string(const SemanticVersion& version);

}  // namespace talvane::context
