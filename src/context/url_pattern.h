#pragma once
// The two kinds of pattern a grant context holds: a remote URL pattern, matched against the URL of
// the page that sent a command, and a label glob, matched against a window's or web view's label.
//
// Both are compiled once on the start-up thread from fixed texts and then only read; matching is
// pure and may run on any thread. Each compiler accepts only the forms that the built-in
// capability uses and refuses everything else, so that a pattern can never silently mean more or
// less than its text says.

#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace talvane::context {

// A remote URL pattern of the form scheme "://" host path, read as a WHATWG URL Pattern
// constructor string ("https://app.example/*").
//
// What it matches, component by component, as the URL Pattern standard reads such a string:
//   - scheme: exactly the written scheme;
//   - host: exactly the written host (which must already be in the URL parser's canonical form);
//   - port: the string names none, so only a URL without a port matches (the URL parser drops a
//     written default port, so https://host:443/ still matches; :444 does not);
//   - username and password: the string names none, and the standard makes an unnamed component
//     before the host a wildcard, so any credentials match. The navigation policy never lets
//     `main` show such a page, so no call can come from one;
//   - pathname: literal text with '*' matching any run of characters; a pathname of exactly "/"
//     is widened to "*" (the shell's adjustment), so "https://host/" means every path;
//   - search and hash: the string names none, which the shell's adjustment turns into '*': any.
//
// Refused at compile time: anything parse_remote_url_pattern refuses, a scheme with '+', a host
// that the URL parser would rewrite, and any path character outside plain URL path text and '*'
// (the standard's ':name' groups, '(regex)', '{}' groups, '?' and '+' modifiers, '\' escapes,
// '#' and '%' are not supported), and "." or ".." path segments, which the standard would fold.
class UrlPattern {
public:
    static Result<UrlPattern> compile(std::string_view text);

    [[nodiscard]] bool matches(const url::Url& page) const;

    const std::string& text() const { return m_text; }
    const std::string& scheme() const { return m_scheme; }
    const std::string& host() const { return m_host; }
    const std::string& pathname() const { return m_pathname; }  // after the "/" widening

private:
    std::string m_text;
    std::string m_scheme;
    std::string m_host;
    std::string m_pathname;
};

// A glob over a whole label: '*' matches any run of characters, '?' exactly one character, every
// other character itself. `main` holds no wildcard, so it matches the label "main" and nothing
// else. Refused at compile time: '[', ']', '{', '}' and '\', whose meaning differs between glob
// dialects.
class GlobPattern {
public:
    static Result<GlobPattern> compile(std::string_view text);

    [[nodiscard]] bool matches(std::string_view label) const;

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace talvane::context
