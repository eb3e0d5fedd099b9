#include "url/url_parser.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "url/host_parser.h"
#include "url/percent_encoding.h"
#include "url/scheme.h"
#include "url/utf8.h"

namespace talvane::url {
namespace {

using detail::EncodeSet;
using detail::SchemeType;

constexpr int k_eof = -1;

enum class State : std::uint8_t {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// The URL record while the state machine fills it. A non-opaque path is kept serialized
// ("/a/b"): each segment is preceded by '/', so the empty path is "" and [""] is "/".
struct Record {
    std::string scheme;
    SchemeType type = SchemeType::not_special;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::string path;
    bool opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool special() const noexcept { return detail::is_special(type); }
    void set_scheme(std::string_view value) {
        scheme.assign(value);
        type = detail::scheme_type(scheme);
    }
};

constexpr bool is_c0_or_space(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }

bool is_windows_drive_letter(std::string_view s) noexcept {
    return s.size() == 2 && detail::is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
    return is_windows_drive_letter(s) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) noexcept {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (detail::ascii_lower(a[i]) != detail::ascii_lower(b[i])) return false;
    }
    return true;
}

bool is_single_dot_segment(std::string_view s) noexcept {
    return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) noexcept {
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
           equals_ignoring_ascii_case(s, "%2e%2e");
}

// The first segment of a serialized path ("" when the path is empty).
std::string_view first_segment(std::string_view path) noexcept {
    if (path.empty()) return {};
    const auto end = path.find('/', 1);
    return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

void shorten_path(Record& url) {
    std::string_view path = url.path;
    if (url.type == SchemeType::file && !path.empty() && path.find('/', 1) == std::string_view::npos &&
        is_normalized_windows_drive_letter(first_segment(path))) {
        return;
    }
    const auto last = path.rfind('/');
    if (last != std::string_view::npos) url.path.resize(last);
}

void copy_authority(Record& url, const Url& base) {
    url.username.assign(base.username());
    url.password.assign(base.password().value_or(std::string_view{}));
    url.host = base.host();
    url.port = base.port();
}

// "url's path to a clone of base's path, and url's query to base's query".
void copy_path_and_query(Record& url, const Url& base) {
    url.path.assign(Parser::path_of(base));
    if (const auto q = base.query()) url.query.emplace(*q);
}

// "If c is U+003F (?), set url's query to the empty string and state to query state. Otherwise,
// if c is U+0023 (#), set url's fragment to the empty string and state to fragment state." The
// state to go on in, or nothing for any other c.
std::optional<State> start_query_or_fragment(int c, Record& url) {
    if (c == '?') {
        url.query.emplace();
        return State::query;
    }
    if (c == '#') {
        url.fragment.emplace();
        return State::fragment;
    }
    return std::nullopt;
}

// Strips leading and trailing C0 controls and spaces; removes tabs and newlines and replaces
// invalid UTF-8 only when there are any, so clean input is parsed in place.
std::string_view prepare_input(std::string_view input, std::string& storage) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    if (detail::is_clean_utf8(input, detail::TabsAndNewlines::remove)) return input;
    detail::append_clean_utf8(storage, input, detail::TabsAndNewlines::remove);
    return storage;
}

class Machine {
public:
    Machine(std::string_view input, const Url* base) : m_input(input), m_base(base) {}

    // False is failure.
    bool run();
    Record& record() noexcept { return m_url; }

private:
    bool remaining_starts_with(std::ptrdiff_t p, char c) const noexcept {
        const auto next = static_cast<std::size_t>(p + 1);
        return next < m_input.size() && m_input[next] == c;
    }
    bool base_is_file() const noexcept { return m_base != nullptr && m_base->scheme() == "file"; }
    detail::HostKind host_kind() const noexcept {
        return m_url.special() ? detail::HostKind::special : detail::HostKind::opaque;
    }
    // The host state's "Let host be the result of host parsing buffer ... If host is failure,
    // return failure. Set url's host to host, buffer to the empty string". False is failure.
    bool take_host(std::string& buffer) {
        auto host = detail::parse_host(buffer, host_kind());
        if (!host) return false;
        m_url.host = std::move(host);
        buffer.clear();
        return true;
    }

    std::string_view m_input;
    const Url* m_base;
    Record m_url;
};

bool Machine::run() {
    State state = State::scheme_start;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    const auto n = static_cast<std::ptrdiff_t>(m_input.size());
    const Url* base = m_base;

    for (std::ptrdiff_t p = 0;; ++p) {
        const int c = p < n ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(p)]) : k_eof;
        const bool special = m_url.special();
        const bool slash = c == '/' || (special && c == '\\');

        switch (state) {
            case State::scheme_start:
                if (detail::is_ascii_alpha(c)) {
                    buffer.push_back(detail::ascii_lower(static_cast<char>(c)));
                    state = State::scheme;
                } else {
                    state = State::no_scheme;
                    --p;
                }
                break;

            case State::scheme:
                if (detail::is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                    buffer.push_back(detail::ascii_lower(static_cast<char>(c)));
                } else if (c == ':') {
                    m_url.set_scheme(buffer);
                    buffer.clear();
                    if (m_url.type == SchemeType::file) {
                        state = State::file;
                    } else if (m_url.special() && base != nullptr && base->scheme() == m_url.scheme) {
                        state = State::special_relative_or_authority;
                    } else if (m_url.special()) {
                        state = State::special_authority_slashes;
                    } else if (remaining_starts_with(p, '/')) {
                        state = State::path_or_authority;
                        ++p;
                    } else {
                        m_url.opaque_path = true;
                        state = State::opaque_path;
                    }
                } else {
                    buffer.clear();
                    state = State::no_scheme;
                    p = -1;
                }
                break;

            case State::no_scheme:
                if (base == nullptr || (base->has_opaque_path() && c != '#')) return false;
                if (base->has_opaque_path()) {
                    m_url.set_scheme(base->scheme());
                    copy_path_and_query(m_url, *base);
                    m_url.opaque_path = true;
                    m_url.fragment.emplace();
                    state = State::fragment;
                } else {
                    state = base_is_file() ? State::file : State::relative;
                    --p;
                }
                break;

            case State::special_relative_or_authority:
                if (c == '/' && remaining_starts_with(p, '/')) {
                    state = State::special_authority_ignore_slashes;
                    ++p;
                } else {
                    state = State::relative;
                    --p;
                }
                break;

            case State::path_or_authority:
                if (c == '/') {
                    state = State::authority;
                } else {
                    state = State::path;
                    --p;
                }
                break;

            case State::relative: {
                m_url.set_scheme(base->scheme());
                const bool url_slash = c == '/' || (m_url.special() && c == '\\');
                if (url_slash) {
                    state = State::relative_slash;
                } else {
                    copy_authority(m_url, *base);
                    copy_path_and_query(m_url, *base);
                    if (const auto next = start_query_or_fragment(c, m_url)) {
                        state = *next;
                    } else if (c != k_eof) {
                        m_url.query.reset();
                        shorten_path(m_url);
                        state = State::path;
                        --p;
                    }
                }
                break;
            }

            case State::relative_slash:
                if (special && (c == '/' || c == '\\')) {
                    state = State::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state = State::authority;
                } else {
                    copy_authority(m_url, *base);
                    state = State::path;
                    --p;
                }
                break;

            case State::special_authority_slashes:
                state = State::special_authority_ignore_slashes;
                if (c == '/' && remaining_starts_with(p, '/')) {
                    ++p;
                } else {
                    --p;
                }
                break;

            case State::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state = State::authority;
                    --p;
                }
                break;

            case State::authority:
                if (c == '@') {
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (const char b : buffer) {
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        detail::percent_encode_byte(password_token_seen ? m_url.password : m_url.username,
                                                    static_cast<unsigned char>(b), EncodeSet::userinfo);
                    }
                    buffer.clear();
                } else if (c == k_eof || slash || c == '?' || c == '#') {
                    if (at_sign_seen && buffer.empty()) return false;
                    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::host;
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::host:
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return false;
                    if (!take_host(buffer)) return false;
                    state = State::port;
                } else if (c == k_eof || slash || c == '?' || c == '#') {
                    --p;
                    if (special && buffer.empty()) return false;
                    if (!take_host(buffer)) return false;
                    state = State::path_start;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::port:
                if (detail::is_ascii_digit(c)) {
                    buffer.push_back(static_cast<char>(c));
                } else if (c == k_eof || slash || c == '?' || c == '#') {
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        for (const char d : buffer) {
                            port = port * 10 + static_cast<std::uint32_t>(d - '0');
                            if (port > 65535) return false;
                        }
                        const auto value = static_cast<std::uint16_t>(port);
                        if (detail::default_port(m_url.type) == value) {
                            m_url.port.reset();
                        } else {
                            m_url.port = value;
                        }
                        buffer.clear();
                    }
                    state = State::path_start;
                    --p;
                } else {
                    return false;
                }
                break;

            case State::file:
                m_url.set_scheme("file");
                m_url.host.emplace();
                if (c == '/' || c == '\\') {
                    state = State::file_slash;
                } else if (base_is_file()) {
                    m_url.host = base->host();
                    copy_path_and_query(m_url, *base);
                    if (const auto next = start_query_or_fragment(c, m_url)) {
                        state = *next;
                    } else if (c != k_eof) {
                        m_url.query.reset();
                        if (!starts_with_windows_drive_letter(m_input.substr(static_cast<std::size_t>(p)))) {
                            shorten_path(m_url);
                        } else {
                            m_url.path.clear();
                        }
                        state = State::path;
                        --p;
                    }
                } else {
                    state = State::path;
                    --p;
                }
                break;

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state = State::file_host;
                } else {
                    if (base_is_file()) {
                        m_url.host = base->host();
                        const auto first = first_segment(Parser::path_of(*base));
                        if (!starts_with_windows_drive_letter(m_input.substr(static_cast<std::size_t>(p))) &&
                            is_normalized_windows_drive_letter(first)) {
                            m_url.path.push_back('/');
                            m_url.path.append(first);
                        }
                    }
                    state = State::path;
                    --p;
                }
                break;

            case State::file_host:
                if (c == k_eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (is_windows_drive_letter(buffer)) {
                        // The buffer is the path's first segment, read again by the path state.
                        state = State::path;
                    } else if (buffer.empty()) {
                        m_url.host.emplace();
                        state = State::path_start;
                    } else {
                        auto host = detail::parse_host(buffer, detail::HostKind::special);
                        if (!host) return false;
                        if (*host == "localhost") host->clear();
                        m_url.host = std::move(host);
                        buffer.clear();
                        state = State::path_start;
                    }
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::path_start:
                if (special) {
                    state = State::path;
                    if (c != '/' && c != '\\') --p;
                } else if (const auto next = start_query_or_fragment(c, m_url)) {
                    state = *next;
                } else if (c != k_eof) {
                    state = State::path;
                    if (c != '/') --p;
                }
                break;

            case State::path:
                if (c == k_eof || slash || c == '?' || c == '#') {
                    if (is_double_dot_segment(buffer)) {
                        shorten_path(m_url);
                        if (!slash) m_url.path.push_back('/');
                    } else if (is_single_dot_segment(buffer)) {
                        if (!slash) m_url.path.push_back('/');
                    } else {
                        if (m_url.type == SchemeType::file && m_url.path.empty() && is_windows_drive_letter(buffer)) {
                            buffer[1] = ':';
                        }
                        m_url.path.push_back('/');
                        m_url.path.append(buffer);
                    }
                    buffer.clear();
                    if (const auto next = start_query_or_fragment(c, m_url)) state = *next;
                } else {
                    detail::percent_encode_byte(buffer, static_cast<unsigned char>(c), EncodeSet::path);
                }
                break;

            case State::opaque_path:
                if (const auto next = start_query_or_fragment(c, m_url)) {
                    state = *next;
                } else if (c == ' ') {
                    // A space right before the query or fragment is encoded so that removing
                    // those later cannot leave a trailing space in the path.
                    if (remaining_starts_with(p, '?') || remaining_starts_with(p, '#')) {
                        m_url.path.append("%20");
                    } else {
                        m_url.path.push_back(' ');
                    }
                } else if (c != k_eof) {
                    detail::percent_encode_byte(m_url.path, static_cast<unsigned char>(c), EncodeSet::c0_control);
                }
                break;

            case State::query:
                if (c == '#') {
                    m_url.fragment.emplace();
                    state = State::fragment;
                } else if (c != k_eof) {
                    detail::percent_encode_byte(*m_url.query, static_cast<unsigned char>(c),
                                                special ? EncodeSet::special_query : EncodeSet::query);
                }
                break;

            case State::fragment:
                if (c != k_eof) {
                    detail::percent_encode_byte(*m_url.fragment, static_cast<unsigned char>(c), EncodeSet::fragment);
                }
                break;
        }

        if (p >= n) break;
    }
    return true;
}

std::uint32_t offset(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }

}  // namespace

std::optional<Url> Parser::parse(std::string_view input, const Url* base) {
    // Offsets into the href are 32-bit; percent-encoding can triple the input.
    if (input.size() > std::numeric_limits<std::uint32_t>::max() / 4) return std::nullopt;
    std::string storage;
    const std::string_view prepared = prepare_input(input, storage);
    Machine machine(prepared, base);
    if (!machine.run()) return std::nullopt;
    Record& r = machine.record();

    Url url;
    std::string& href = url.m_href;
    const bool credentials = !r.username.empty() || !r.password.empty();
    href.reserve(r.scheme.size() + r.username.size() + r.password.size() + r.path.size() + 16 +
                 (r.host ? r.host->size() : 0) + (r.query ? r.query->size() : 0) +
                 (r.fragment ? r.fragment->size() : 0));
    href.append(r.scheme);
    url.m_scheme_end = offset(href);
    href.push_back(':');
    url.m_has_host = r.host.has_value();
    url.m_opaque_path = r.opaque_path;
    if (r.host) {
        href.append("//");
        href.append(r.username);
        url.m_username_end = offset(href);
        if (!r.password.empty()) {
            href.push_back(':');
            href.append(r.password);
        }
        if (credentials) href.push_back('@');
        url.m_host_start = offset(href);
        href.append(*r.host);
        url.m_host_end = offset(href);
        if (r.port) {
            href.push_back(':');
            href.append(std::to_string(*r.port));
        }
        url.m_port = r.port;
    } else {
        url.m_username_end = url.m_host_start = url.m_host_end = offset(href);
        if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') href.append("/.");
    }
    url.m_path_start = offset(href);
    href.append(r.path);
    if (r.query) {
        url.m_query_start = offset(href);
        href.push_back('?');
        href.append(*r.query);
    }
    if (r.fragment) {
        url.m_fragment_start = offset(href);
        href.push_back('#');
        href.append(*r.fragment);
    }
    if (href.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return url;
}

std::string Parser::encode_query(std::string_view value, bool special_scheme) {
    std::string clean;
    detail::append_clean_utf8(clean, value, detail::TabsAndNewlines::remove);
    std::string out;
    out.reserve(clean.size());
    detail::percent_encode(out, clean, special_scheme ? EncodeSet::special_query : EncodeSet::query);
    return out;
}

std::string Parser::encode_fragment(std::string_view value) {
    std::string clean;
    detail::append_clean_utf8(clean, value, detail::TabsAndNewlines::remove);
    std::string out;
    out.reserve(clean.size());
    detail::percent_encode(out, clean, EncodeSet::fragment);
    return out;
}

}  // namespace talvane::url
