#pragma once
// Loading of the web-platform-tests URL data, and the JavaScript URL getters computed from our
// API, shared by the URL test binaries.

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace talvane::url::testing {

inline std::string wpt_path(const std::string& file) {
    return std::string(TALVANE_TEST_DATA_DIR) + "/wpt-url/" + file;
}

// JavaScript strings may hold lone surrogates, which the URL API turns into U+FFFD before
// parsing; JSON parsers reject them, so they are rewritten as "\uFFFD" escapes first.
inline std::string replace_lone_surrogate_escapes(const std::string& text) {
    auto unit_at = [&](std::size_t i) -> long {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
        try {
            return std::stol(text.substr(i + 2, 4), nullptr, 16);
        } catch (...) {
            return -1;
        }
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\') {
            out.push_back(text[i++]);
            continue;
        }
        const long unit = unit_at(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long next = unit_at(i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text, i, 12);
                i += 12;
            } else {
                out.append("\\uFFFD");
                i += 6;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out.append("\\uFFFD");
            i += 6;
        } else {
            // Any other escape, copied whole so that "\\u" is not read as a \u escape.
            out.append(text, i, 2);
            i += 2;
        }
    }
    return out;
}

inline nlohmann::json load_wpt_json(const std::string& file) {
    std::ifstream in(wpt_path(file), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogate_escapes(text.str()));
}

// What the JavaScript URL object's getters answer for a parsed URL.
struct JsUrl {
    std::string href, origin, protocol, username, password, host, hostname, port, pathname, search, hash;
};

inline JsUrl js_url(const Url& url) {
    JsUrl js;
    js.href = url.href();
    js.origin = url.origin().serialize();
    js.protocol = std::string(url.scheme()) + ":";
    js.username = std::string(url.username());
    js.password = std::string(url.password().value_or(""));
    js.hostname = url.host().value_or("");
    js.port = url.port() ? std::to_string(*url.port()) : "";
    js.host = js.port.empty() ? js.hostname : js.hostname + ":" + js.port;
    js.pathname = url.pathname();
    const auto query = url.query();
    js.search = query && !query->empty() ? "?" + std::string(*query) : "";
    const auto fragment = url.fragment();
    js.hash = fragment && !fragment->empty() ? "#" + std::string(*fragment) : "";
    return js;
}

inline const std::string* js_field(const JsUrl& js, const std::string& name) {
    if (name == "href") return &js.href;
    if (name == "origin") return &js.origin;
    if (name == "protocol") return &js.protocol;
    if (name == "username") return &js.username;
    if (name == "password") return &js.password;
    if (name == "host") return &js.host;
    if (name == "hostname") return &js.hostname;
    if (name == "port") return &js.port;
    if (name == "pathname") return &js.pathname;
    if (name == "search") return &js.search;
    if (name == "hash") return &js.hash;
    return nullptr;
}

}  // namespace talvane::url::testing
