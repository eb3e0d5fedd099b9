#pragma once
// UTS #46 ToASCII through ICU, with the options the URL Standard asks for when not strict.
// Any thread may call: the ICU mapper is created once and only read afterwards.

#include <optional>
#include <string>
#include <string_view>

namespace talvane::url::detail {

// nullopt is failure (a disallowed code point, bad Punycode, a Bidi or ContextJ violation).
// Empty labels, over-long labels and names, and hyphen placement are not failures here.
std::optional<std::string> uts46_to_ascii(std::string_view domain_utf8);

}  // namespace talvane::url::detail
