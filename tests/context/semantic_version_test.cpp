#include "context/semantic_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvane::context {
namespace {

TEST(SemanticVersion, parses_valid_versions_into_their_parts_and_back_to_the_same_text) {
    struct Case {
        const char* text;
        SemanticVersion version;
    };
    const Case cases[] = {
        {"0.1.11", {0, 1, 11, {}, {}}},
        {"0.0.0", {0, 0, 0, {}, {}}},
        {"1.2.3-alpha", {1, 2, 3, {"alpha"}, {}}},
        {"1.0.0-alpha.1", {1, 0, 0, {"alpha", "1"}, {}}},
        {"1.0.0-0.3.7", {1, 0, 0, {"0", "3", "7"}, {}}},
        {"1.0.0-x.7.z.92", {1, 0, 0, {"x", "7", "z", "92"}, {}}},
        {"1.0.0-x-y-z.--", {1, 0, 0, {"x-y-z", "--"}, {}}},
        {"1.0.0-0A.is.legal", {1, 0, 0, {"0A", "is", "legal"}, {}}},
        {"1.0.0-alpha+001", {1, 0, 0, {"alpha"}, {"001"}}},
        {"1.0.0+20130313144700", {1, 0, 0, {}, {"20130313144700"}}},
        {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}}},
        {"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, {}, {"21AF26D3----117B344092BD"}}},
        {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, {}, {}}},
        {"1.0.0-99999999999999999999999", {1, 0, 0, {"99999999999999999999999"}, {}}},
    };
    for (const auto& c : cases) {
        auto version = parse_semantic_version(c.text);
        ASSERT_TRUE(version.ok()) << c.text << ": " << version.error();
        EXPECT_EQ(*version, c.version) << c.text;
        EXPECT_EQ(to_string(*version), c.text);
    }
}

TEST(SemanticVersion, refuses_texts_that_break_the_grammar) {
    for (const char* text : {
             "", "1", "1.2", "1.2.3.4", "v1.2.3", " 1.2.3", "1.2.3 ", "01.2.3", "1.02.3", "1.2.03",
             "1.2.3-", "1.2.3+", "1.2.3-+build", "1.2.3-alpha..1", "1.2.3-alpha.", "1.2.3-.alpha",
             "1.2.3-01", "1.2.3-alpha.01", "1.2.3+build..1", "1.2.3+build.", "1.2.3-al_pha",
             "1.2.3+bu!ld", "1.2.3-alpha+beta+gamma", "-1.2.3", "1.-2.3", "+1.2.3", "1..3", "a.b.c",
             "18446744073709551616.0.0", "1.2.3-é", "1.2.3\n",
         }) {
        EXPECT_FALSE(parse_semantic_version(text).ok()) << '"' << text << '"';
    }
}

SemanticVersion version(const char* text) {
    auto parsed = parse_semantic_version(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : SemanticVersion{};
}

TEST(SemanticVersion, orders_by_precedence_along_the_standards_example_chains) {
    const std::vector<std::vector<const char*>> chains = {
        {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
        {"1.0.0-alpha", "1.0.0"},
        {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
         "1.0.0-rc.1", "1.0.0"},
        // Numbers compare numerically at any length and rank below alphanumeric identifiers.
        {"1.0.0-2", "1.0.0-10", "1.0.0-99999999999999999999", "1.0.0-100000000000000000000", "1.0.0-1a",
         "1.0.0-A", "1.0.0-a"},
        {"0.1.9", "0.1.10", "0.1.11", "0.1.12-rc.1", "0.1.12", "0.2.0", "1.0.0"},
    };
    for (const auto& chain : chains) {
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            const auto lower = version(chain[i]);
            const auto higher = version(chain[i + 1]);
            EXPECT_LT(lower, higher) << chain[i] << " < " << chain[i + 1];
            EXPECT_GT(higher, lower) << chain[i + 1] << " > " << chain[i];
            EXPECT_NE(lower, higher);
        }
    }
}

TEST(SemanticVersion, ignores_build_metadata_in_precedence_but_not_in_equality) {
    const auto plain = version("1.0.0");
    const auto built = version("1.0.0+build.7");
    EXPECT_TRUE((plain <=> built) == 0);
    EXPECT_FALSE(plain < built);
    EXPECT_FALSE(built < plain);
    EXPECT_NE(plain, built);
    EXPECT_TRUE((version("1.0.0-rc.1+a") <=> version("1.0.0-rc.1+b")) == 0);
    EXPECT_LT(version("1.0.0-rc.1+zzz"), version("1.0.0"));
}

}  // namespace
}  // namespace talvane::context
