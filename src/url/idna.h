#pragma once
// UTS #46 ToASCII through ICU, with the options the URL Standard asks for when not strict.
// Any thread may call: the ICU mapper is created once and only read afterwards.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace talvane::url::detail {

// The longest domain, in UTF-8 bytes, and the longest ASCII form of one, that the IDNA step
// takes. A name DNS can resolve has at most 253 characters; a non-ASCII one that maps to that
// holds at most 253 code points that do not map to nothing, so at most 1,012 bytes of them.
// Beyond the bounds a domain fails, whatever the standard (which checks no length for URLs)
// would make of it: it cannot be a host anyone reaches, and ICU's work on a name grows with the
// square of its labels (a megabyte of "é." took seconds). The conformance data's longest are
// 256 bytes in, 261 out.
inline constexpr std::size_t kMaxIdnaDomainBytes = 1024;
inline constexpr std::size_t kMaxIdnaAsciiBytes = 1024;

// nullopt is failure (a disallowed code point, bad Punycode, a Bidi or ContextJ violation, a
// domain or an ASCII form over the bounds above). Empty labels, labels and names over DNS's
// lengths, and hyphen placement are not failures here.
std::optional<std::string> uts46_to_ascii(std::string_view domain_utf8);

}  // namespace talvane::url::detail
