#pragma once
// A URL parsed by the rules of the WHATWG URL Standard.
// Values are immutable apart from the setters below, cheap to copy, and safe to read from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvane::url {

// The origin of a URL: a (scheme, host, port) tuple, or opaque.
struct Origin {
    bool opaque = true;
    std::string scheme;               // tuple origins only
    std::string host;                 // serialized host, tuple origins only
    std::optional<std::uint16_t> port;

    // "https://example.com:8443", or "null" for an opaque origin.
    std::string serialize() const;
    // Two opaque origins are never the same origin; tuple origins compare by their parts.
    friend bool operator==(const Origin&, const Origin&);
};

class Url {
public:
    // Runs the basic URL parser on `input`, against `base` when given. nullopt is failure.
    // `input` is a byte string that is decoded as UTF-8 (invalid sequences become U+FFFD).
    static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
    static std::optional<Url> parse(std::string_view input, std::string_view base);

    // Components as the standard serializes them.
    std::string_view scheme() const;            // "https", without the trailing ':'
    std::string_view username() const;          // empty when there is none
    // nullopt when the URL has no password: the standard does not tell an empty one from none.
    std::optional<std::string_view> password() const;
    std::optional<std::string> host() const;    // serialized host ("[::1]" for IPv6); nullopt when null
    std::optional<std::uint16_t> port() const;  // nullopt when null (a default port is dropped)
    std::string pathname() const;               // serialized path (opaque paths as they stand)
    std::optional<std::string_view> query() const;     // without '?'; nullopt when null
    std::optional<std::string_view> fragment() const;  // without '#'; nullopt when null
    bool has_opaque_path() const;

    std::string href() const;   // the URL serializer's output
    Origin origin() const;

    // The API's `search` setter: "" makes the query null, otherwise a leading '?' is dropped and
    // the rest is parsed in the query state.
    void set_search(std::string_view value);
    // The API's `hash` setter.
    void set_hash(std::string_view value);

private:
    friend class Parser;
    // The href holds every component; the offsets below slice it. Built only by Parser.
    std::uint32_t path_end() const noexcept;
    std::string_view slice(std::uint32_t begin, std::uint32_t end) const noexcept;
    std::string_view path_view() const noexcept;  // the path serialization, without a "/." prefix
    std::optional<std::string_view> host_view() const noexcept;
    // Replaces [begin, end) of the href with `text`, moving the offsets that follow.
    void splice(std::uint32_t begin, std::uint32_t end, std::string_view text);

    std::string m_href;
    std::uint32_t m_scheme_end = 0;     // offset of ':' ending the scheme
    std::uint32_t m_username_end = 0;   // the username starts at m_scheme_end + 3 when there is a host
    std::uint32_t m_host_start = 0;     // a password, when present, ends at m_host_start - 1 ('@')
    std::uint32_t m_host_end = 0;
    std::optional<std::uint16_t> m_port;
    std::uint32_t m_path_start = 0;     // after the "/." that keeps a hostless "//path" from reading as a host
    std::optional<std::uint32_t> m_query_start;     // offset of '?'
    std::optional<std::uint32_t> m_fragment_start;  // offset of '#'
    bool m_has_host = false;
    bool m_opaque_path = false;
};

}  // namespace talvane::url
