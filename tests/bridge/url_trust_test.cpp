/*
 * Checks three URL predicates against one table in which each row gives the expected answer of
 * is_official_site_url, is_local_app_url and is_external_link_url for the same parsed URL.
 * Official hosts come from the context::kSiteAHost and kSiteBHost constants, so the rows follow
 * those constants if they change. Two further tests pin down how parsing normalises a URL before
 * the predicates see it: an empty password is dropped and a non-ASCII host is compared in its
 * ASCII form.
 */
#include "bridge/url_trust.h"

#include <gtest/gtest.h>

#include <string>

#include "context/sites.h"

namespace talvane {
namespace {

// Each flag is expected on its own: a row may be both official and external, while no local row is
// external.
struct TrustCase {
    std::string input;
    bool official;
    bool local;
    bool external;
};

// rest follows the host directly, so it may begin with a port such as ":443/friends" as well as a
// path.
std::string site_a(std::string_view rest = "") {
    return "https://" + std::string(context::kSiteAHost) + std::string(rest);
}
std::string site_b(std::string_view rest = "") {
    return "https://" + std::string(context::kSiteBHost) + std::string(rest);
}
// Casting to unsigned char keeps std::toupper defined for bytes above 127.
std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<TrustCase> trust_cases() {
    const std::string host_a(context::kSiteAHost);
    // Read across the rows: official needs https, the exact host in any letter case, the default
    // port (an explicit :443 still counts, :444 does not) and no user or password; external takes
    // http or https without credentials and any mailto; local needs the talvane scheme in any
    // case, the host localhost in lower case, no port and no credentials.
    return {
        // Official pages of both sites, however they are written.
        {site_a("/friends"), true, false, true},
        {site_b("/servers/1?x=2#y"), true, false, true},
        {"HTTPS://" + upper(host_a) + "/Friends", true, false, true},
        {site_a(":443/friends"), true, false, true},
        {site_a(":444/friends"), false, false, true},
        {site_a(":8443"), false, false, true},
        {"http://" + host_a + "/friends", false, false, true},
        // Hosts that only look like an official one.
        {"https://sub." + host_a + "/", false, false, true},
        {"https://" + host_a + "./", false, false, true},
        {"https://x" + host_a + "/", false, false, true},
        {"https://" + host_a + ".evil.test/", false, false, true},
        // Credentials make a URL neither official nor an external link.
        {"https://user@" + host_a + "/", false, false, false},
        {"https://:secret@" + host_a + "/", false, false, false},
        {"https://user:secret@" + host_a + "/", false, false, false},
        {"http://user@elsewhere.test/", false, false, false},
        // Schemes that are none of the three.
        {"wss://" + host_a + "/", false, false, false},
        {"ftp://" + host_a + "/", false, false, false},
        {"file:///etc/passwd", false, false, false},
        {"data:text/html,hi", false, false, false},
        {"javascript:alert(1)", false, false, false},
        // Mail links are external whatever follows the scheme.
        {"mailto:someone@example.test", false, false, true},
        {"mailto:", false, false, true},
        {"MAILTO:someone@example.test?subject=hi", false, false, true},
        // The launcher's local origin.
        {"talvane://localhost/index.html", false, true, false},
        {"talvane://localhost/index.html?offline=1", false, true, false},
        {"talvane://localhost/", false, true, false},
        {"talvane://localhost/a/b?c#d", false, true, false},
        {"TALVANE://localhost/index.html", false, true, false},
        {"talvane://LOCALHOST/index.html", false, false, false},
        {"talvane://localhost:80/index.html", false, false, false},
        {"talvane://localhost:1/index.html", false, false, false},
        {"talvane://user@localhost/index.html", false, false, false},
        {"talvane://:pw@localhost/index.html", false, false, false},
        {"talvane://other/index.html", false, false, false},
        {"talvane:/index.html", false, false, false},
        // There is no web form of the local origin on this platform.
        {"http://localhost/index.html", false, false, true},
        {"https://tauri.localhost/index.html", false, false, true},
    };
}

TEST(UrlTrust, each_url_is_classified_by_all_three_predicates) {
    // All three predicates run on one parse of each row; a row that does not parse fails the test
    // at once rather than counting as untrusted.
    for (const auto& c : trust_cases()) {
        const auto parsed = url::Url::parse(c.input);
        ASSERT_TRUE(parsed.has_value()) << c.input;
        EXPECT_EQ(is_official_site_url(*parsed), c.official) << c.input;
        EXPECT_EQ(is_local_app_url(*parsed), c.local) << c.input;
        EXPECT_EQ(is_external_link_url(*parsed), c.external) << c.input;
    }
}

TEST(UrlTrust, an_empty_password_after_the_user_name_separator_is_no_password) {
    // The URL standard keeps no empty password: "https://:@host/" serialises without credentials.
    const auto parsed = url::Url::parse(site_a("").insert(8, ":@") + "/");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->href(), site_a("/"));
    EXPECT_TRUE(is_official_site_url(*parsed));
}

TEST(UrlTrust, an_international_name_is_compared_in_its_ascii_form) {
    const auto parsed = url::Url::parse("https://b\xC3\xBC" "cher.example/");
    ASSERT_TRUE(parsed.has_value());
    // The host() check shows the conversion happens at parse time, so the predicates compare the
    // converted name against the official hosts.
    EXPECT_EQ(parsed->host(), "xn--bcher-kva.example");
    EXPECT_FALSE(is_official_site_url(*parsed));
    EXPECT_TRUE(is_external_link_url(*parsed));
}

}  // namespace
}  // namespace talvane
