#pragma once
// The host parser: domains (through UTS #46), IPv4 in all its number forms, IPv6 and opaque
// hosts. Results are serialized hosts, ready to be written into an href. Any thread may call.

#include <optional>
#include <string>
#include <string_view>

namespace talvane::url::detail {

// Special schemes get domains and IP addresses; the others get opaque hosts.
enum class HostKind { special, opaque };

// nullopt is failure. `input` holds the raw (still percent-encoded) UTF-8 bytes of the host.
std::optional<std::string> parse_host(std::string_view input, HostKind kind);

// The standard's "domain to ASCII" with beStrict false. nullopt is failure.
std::optional<std::string> domain_to_ascii(std::string_view domain_utf8);

}  // namespace talvane::url::detail
