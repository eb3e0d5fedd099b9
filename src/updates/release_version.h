#pragma once
// Versions of releases: how a release record writes them and when a release counts as newer than
// the running program. Pure functions, any thread.

#include <compare>
#include <string_view>

#include "base/result.h"
#include "context/semantic_version.h"

namespace talvane::updates {

// Drops every leading "v", then parses the rest as a semantic version ("vv1.2.0" is 1.2.0).
[[nodiscard]] Result<context::SemanticVersion> parse_release_version(std::string_view text);

// Semantic-version precedence, then the build metadata: none ranks lowest, two are compared
// identifier by identifier as pre-releases are (numbers as numbers, below alphanumerics), a
// shorter list that is a prefix of the other ranking lower. So 0.1.11+1 is newer than 0.1.11.
[[nodiscard]] std::strong_ordering compare_release_versions(const context::SemanticVersion& a,
                                                            const context::SemanticVersion& b);

// True when `release` is strictly greater than `running` in the order above.
[[nodiscard]] bool is_newer_release(const context::SemanticVersion& release, const context::SemanticVersion& running);

}  // namespace talvane::updates
