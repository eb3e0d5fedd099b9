#pragma once
// The basic URL parser's state machine. Internal to src/url; Url::parse is the way in.

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace talvane::url {

class Parser {
public:
    // `input` is raw bytes; `base` may be null. nullopt is failure.
    static std::optional<Url> parse(std::string_view input, const Url* base);

    // The query and fragment states as the `search` and `hash` setters run them: the value
    // (tabs and newlines removed, UTF-8 cleaned) percent-encoded with the state's set.
    static std::string encode_query(std::string_view value, bool special_scheme);
    static std::string encode_fragment(std::string_view value);

    // A base URL's path serialization, which the state machine copies from.
    static std::string_view path_of(const Url& url) noexcept { return url.path_view(); }
};

}  // namespace talvane::url
