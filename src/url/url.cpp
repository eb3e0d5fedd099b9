#include "url/url.h"

#include "url/scheme.h"
#include "url/url_parser.h"

namespace talvane::url {

std::optional<Url> Url::parse(std::string_view input, const Url* base) { return Parser::parse(input, base); }

std::optional<Url> Url::parse(std::string_view input, std::string_view base) {
    const auto base_url = Parser::parse(base, nullptr);
    if (!base_url) return std::nullopt;
    return Parser::parse(input, &*base_url);
}

std::uint32_t Url::path_end() const noexcept {
    if (m_query_start) return *m_query_start;
    if (m_fragment_start) return *m_fragment_start;
    return static_cast<std::uint32_t>(m_href.size());
}

std::string_view Url::slice(std::uint32_t begin, std::uint32_t end) const noexcept {
    return std::string_view(m_href).substr(begin, end - begin);
}

std::string_view Url::path_view() const noexcept { return slice(m_path_start, path_end()); }

std::optional<std::string_view> Url::host_view() const noexcept {
    if (!m_has_host) return std::nullopt;
    return slice(m_host_start, m_host_end);
}

std::string_view Url::scheme() const { return slice(0, m_scheme_end); }

std::string_view Url::username() const {
    if (!m_has_host) return {};
    return slice(m_scheme_end + 3, m_username_end);
}

std::optional<std::string_view> Url::password() const {
    if (!m_has_host || m_username_end + 1 >= m_host_start || m_href[m_username_end] != ':') return std::nullopt;
    return slice(m_username_end + 1, m_host_start - 1);
}

std::optional<std::string> Url::host() const {
    const auto view = host_view();
    if (!view) return std::nullopt;
    return std::string(*view);
}

std::optional<std::uint16_t> Url::port() const { return m_port; }

std::string Url::pathname() const { return std::string(path_view()); }

std::optional<std::string_view> Url::query() const {
    if (!m_query_start) return std::nullopt;
    const auto end = m_fragment_start.value_or(static_cast<std::uint32_t>(m_href.size()));
    return slice(*m_query_start + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
    if (!m_fragment_start) return std::nullopt;
    return slice(*m_fragment_start + 1, static_cast<std::uint32_t>(m_href.size()));
}

bool Url::has_opaque_path() const { return m_opaque_path; }

std::string Url::href() const { return m_href; }

void Url::splice(std::uint32_t begin, std::uint32_t end, std::string_view text) {
    m_href.replace(begin, end - begin, text);
    const auto shift = static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(end - begin);
    if (m_fragment_start && *m_fragment_start >= end) {
        m_fragment_start = static_cast<std::uint32_t>(*m_fragment_start + shift);
    }
}

void Url::set_search(std::string_view value) {
    const auto begin = path_end();
    const auto end = m_fragment_start.value_or(static_cast<std::uint32_t>(m_href.size()));
    if (value.empty()) {
        splice(begin, end, {});
        m_query_start.reset();
        return;
    }
    if (value.front() == '?') value.remove_prefix(1);
    std::string query = "?";
    query += Parser::encode_query(value, detail::is_special(detail::scheme_type(scheme())));
    splice(begin, end, query);
    m_query_start = begin;
}

void Url::set_hash(std::string_view value) {
    const auto begin = m_fragment_start.value_or(static_cast<std::uint32_t>(m_href.size()));
    const auto end = static_cast<std::uint32_t>(m_href.size());
    if (value.empty()) {
        splice(begin, end, {});
        m_fragment_start.reset();
        return;
    }
    if (value.front() == '#') value.remove_prefix(1);
    std::string fragment = "#";
    fragment += Parser::encode_fragment(value);
    splice(begin, end, fragment);
    m_fragment_start = begin;
}

}  // namespace talvane::url
