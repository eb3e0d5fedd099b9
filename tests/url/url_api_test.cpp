// What the web-platform-tests data does not pin down: our accessors' null-versus-empty
// answers, origins, base handling, and byte input that is not UTF-8.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace talvane::url {
namespace {

TEST(UrlApi, tells_a_null_query_and_fragment_from_empty_ones) {
    struct Case {
        std::string_view input;
        std::optional<std::string_view> query;
        std::optional<std::string_view> fragment;
    };
    const Case cases[] = {
        {"https://example.com/", std::nullopt, std::nullopt},
        {"https://example.com/?", "", std::nullopt},
        {"https://example.com/#", std::nullopt, ""},
        {"https://example.com/?#", "", ""},
        {"https://example.com/?a=b#c", "a=b", "c"},
        {"sc:opaque?q#f", "q", "f"},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->query(), c.query) << c.input;
        EXPECT_EQ(url->fragment(), c.fragment) << c.input;
    }
}

TEST(UrlApi, answers_credentials_host_and_port_as_the_record_holds_them) {
    struct Case {
        std::string_view input;
        std::string_view username;
        std::optional<std::string_view> password;
        std::optional<std::string> host;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {"https://user:pass@example.com:8443/", "user", "pass", "example.com", 8443},
        {"https://user@example.com/", "user", std::nullopt, "example.com", std::nullopt},
        {"https://:pass@example.com/", "", "pass", "example.com", std::nullopt},
        {"https://user:@example.com:443/", "user", std::nullopt, "example.com", std::nullopt},
        {"http://[::1]:80/", "", std::nullopt, "[::1]", std::nullopt},
        {"file:///tmp/x", "", std::nullopt, "", std::nullopt},
        {"mailto:someone@example.com", "", std::nullopt, std::nullopt, std::nullopt},
        {"sc://h:0/", "", std::nullopt, "h", 0},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->username(), c.username) << c.input;
        EXPECT_EQ(url->password(), c.password) << c.input;
        EXPECT_EQ(url->host(), c.host) << c.input;
        EXPECT_EQ(url->port(), c.port) << c.input;
    }
}

TEST(UrlApi, fails_when_the_base_text_fails_even_if_the_input_is_absolute) {
    EXPECT_FALSE(Url::parse("https://example.com/", std::string_view("not a url")));
    EXPECT_TRUE(Url::parse("https://example.com/", std::string_view("about:blank")));
    EXPECT_EQ(Url::parse("../c", std::string_view("https://h/a/b/"))->href(), "https://h/a/c");
}

TEST(UrlApi, compares_tuple_origins_by_parts_and_never_opaque_ones) {
    const auto origin = [](std::string_view s) { return Url::parse(s)->origin(); };
    EXPECT_EQ(origin("https://a.example/x"), origin("https://a.example:443/y?z"));
    EXPECT_EQ(origin("https://a.example/"), origin("blob:https://a.example/uuid"));
    EXPECT_FALSE(origin("https://a.example/") == origin("http://a.example/"));
    EXPECT_FALSE(origin("https://a.example/") == origin("https://a.example:8443/"));
    const auto opaque = origin("data:text/plain,x");
    EXPECT_FALSE(opaque == opaque);
    EXPECT_EQ(opaque.serialize(), "null");
    EXPECT_EQ(origin("blob:ftp://a.example/x").serialize(), "null");
    EXPECT_EQ(origin("https://a.example:8443/").serialize(), "https://a.example:8443");
}

TEST(UrlApi, replaces_each_invalid_utf8_sequence_with_one_replacement_character) {
    struct Case {
        std::string_view input;
        std::string_view href;
    };
    const Case cases[] = {
        {"https://h/\xFF", "https://h/%EF%BF%BD"},
        {"https://h/\xC3", "https://h/%EF%BF%BD"},
        {"https://h/\xE2\x82", "https://h/%EF%BF%BD"},                         // truncated: one U+FFFD
        {"https://h/\xED\xA0\x80", "https://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // surrogate: three
        {"https://h/\xF0\x9F\x92x", "https://h/%EF%BF%BDx"},
        {"https://h/?\xC0\xAF", "https://h/?%EF%BF%BD%EF%BF%BD"},
        {"https://h/#\xE2\x82\xAC", "https://h/#%E2%82%AC"},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.input);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->href(), c.href);
    }
    EXPECT_FALSE(Url::parse("https://\xFF/"));  // U+FFFD is not allowed in a domain
}

TEST(UrlApi, keeps_every_component_after_a_setter_moves_the_fragment) {
    auto url = Url::parse("https://u:p@h:81/a?q#f");
    ASSERT_TRUE(url);
    url->set_search("x y");
    EXPECT_EQ(url->href(), "https://u:p@h:81/a?x%20y#f");
    url->set_hash("");
    url->set_search("");
    EXPECT_EQ(url->href(), "https://u:p@h:81/a");
    url->set_hash("#frag");
    url->set_search("?'");
    EXPECT_EQ(url->href(), "https://u:p@h:81/a?%27#frag");
    EXPECT_EQ(url->query(), "%27");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->pathname(), "/a");
    EXPECT_EQ(url->password(), "p");
    EXPECT_EQ(url->port(), 81);
}

}  // namespace
}  // namespace talvane::url
