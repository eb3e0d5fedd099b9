/*
 * Rebuilds a mailto link for the default handler, keeping only query fields whose decoded,
 * lower-cased name is one of the five listed; any other scheme passes through as the parser
 * serialised it.
 */
#include "policy/mail_link.h"

#include <array>
#include <string_view>

#include "url/percent_encoding.h"

namespace talvane::policy {
namespace {

constexpr std::array<std::string_view, 5> kKeptMailFields = {"to", "cc", "bcc", "subject", "body"};

// A field's name as a mail program reads it: percent-decoded, case ignored.
bool is_kept_field(std::string_view field) {
    // The name is everything before the first '=', or the whole field when it has none, so
    // "Subject=Hi" and "SUBJECT" both count as subject.
    std::string name = url::detail::percent_decode(field.substr(0, field.find('=')));
    for (char& c : name) {
        c = url::detail::ascii_lower(c);
    }
    for (std::string_view kept : kKeptMailFields) {
        if (name == kept) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string handed_over_link(const url::Url& link) {
    if (link.scheme() != "mailto") {
        return link.href();
    }
    std::string handed = "mailto:" + link.pathname();
    std::string_view query = link.query().value_or(std::string_view());
    char separator = '?';
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view field = query.substr(0, end);
        // Empty fields from "&&" or a trailing "&" are dropped; the first kept field gets '?' and
        // later ones '&', so "subject=Hi&attach=x&body=B" becomes "?subject=Hi&body=B".
        if (!field.empty() && is_kept_field(field)) {
            handed += separator;
            handed += field;
            separator = '&';
        }
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    }
    return handed;
}

}  // namespace talvane::policy
