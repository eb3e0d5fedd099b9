#pragma once
// The page security policy served with the launcher's HTML files and the capability `titlebar`
// that pages of `main` receive. Both are fixed data built on the start-up thread.

#include <string>
#include <string_view>

#include "base/result.h"
#include "context/app_context.h"

namespace talvane::context {

// The content security policy: eight directives, each its name and its sources separated by one
// space, joined by "; ".
std::string content_security_policy();

// Parses a remote URL pattern of the form scheme "://" host path: a lowercase scheme, a non-empty
// host of lowercase letters, digits, '.' and '-' (no port, no user information) and a path that
// starts with '/' and contains no white space ('*' is the pattern's wildcard).
Result<RemoteUrlPattern> parse_remote_url_pattern(std::string_view text);

// The capability `titlebar`; fails only when one of its patterns or permission identifiers does
// not parse.
Result<CapabilityGrant> build_titlebar_capability();

}  // namespace talvane::context
