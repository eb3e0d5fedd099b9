// Differential test against Node.js, whose URL class follows the same standard: every
// web-platform-tests input and a few thousand seeded mutations of them, with and without a
// base, must give the same href, origin, protocol, credentials, host and port, or fail in both.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "url/url.h"
#include "wpt_data.h"

namespace talvane::url {
namespace {

using nlohmann::json;

// The node to compare with: /usr/bin/node, or the one TALVANE_TEST_NODE names (another release).
std::string node_program() {
    const char* chosen = std::getenv("TALVANE_TEST_NODE");
    return chosen != nullptr && *chosen != '\0' ? chosen : "/usr/bin/node";
}

struct Case {
    std::string input;
    std::optional<std::string> base;
};

// A fixed generator, so that every machine builds the same inputs.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t m_state;
};

// Byte offsets where a code point starts, so insertions keep the input valid UTF-8.
std::vector<std::size_t> code_point_starts(const std::string& s) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    return starts;
}

std::vector<Case> build_cases() {
    std::vector<Case> cases;
    for (const auto& test : testing::load_wpt_json("urltestdata.json")) {
        if (!test.is_object()) continue;
        Case c{test.at("input").get<std::string>(), std::nullopt};
        if (test.contains("base") && test["base"].is_string()) c.base = test["base"].get<std::string>();
        cases.push_back(c);
    }
    const std::size_t originals = cases.size();

    static const char* const k_insertions[] = {
        "\\", "@", ":", "%", "#", "?", "\t", "\n", "/", "//", ".", "..", "%2e", "[", "]", "0", "1", "9",
        "255", "0x", "08", "%41", "%zz", " ", "\xC3\xA9", "\xC3\x9F", "\xE2\x98\x83", "\xEF\xBC\x8E",
        "xn--", "\xE2\x80\x8D", "[::1]", "1.2.3", ":65536",
    };
    static const char* const k_bases[] = {
        "http://example.org/foo/bar?q#f", "https://user:pass@h.test:8080/a/b", "file:///C:/dir/file",
        "file://host/share/x", "sc://host/path/x", "sc:opaque", "about:blank",
    };
    SplitMix64 random(20240611);
    for (int i = 0; i < 4000; ++i) {
        Case c = cases[random.below(originals)];
        const std::size_t edits = 1 + random.below(3);
        for (std::size_t e = 0; e < edits; ++e) {
            const auto starts = code_point_starts(c.input);
            const std::size_t at = starts[random.below(starts.size())];
            c.input.insert(at, k_insertions[random.below(std::size(k_insertions))]);
        }
        switch (random.below(3)) {
            case 0: c.base.reset(); break;
            case 1: c.base = k_bases[random.below(std::size(k_bases))]; break;
            default: break;  // keep the case's own base
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

std::optional<Url> parse_case(const Case& c) {
    return c.base ? Url::parse(c.input, std::string_view(*c.base)) : Url::parse(c.input);
}

std::optional<std::vector<std::string>> answer(const std::optional<Url>& url) {
    if (!url) return std::nullopt;
    const auto js = testing::js_url(*url);
    return std::vector<std::string>{js.href, js.origin, js.protocol, js.username, js.password, js.host, js.port};
}

using Answer = std::optional<std::vector<std::string>>;

// Where the Node.js on our machines follows an older edition of the standard. Each deviation
// names a urltestdata.json case that shows the current rule (our parser passes that file whole,
// and the test checks the case is still there). A mismatch is put down to a deviation only when
// undoing that one rule on our answer gives exactly Node's answer.
struct NodeDeviation {
    const char* rule;
    const char* evidence_input;
    const char* evidence_base;  // null: none
    const char* evidence_href;  // null: the case expects failure
    bool (*explains)(const Case&, const std::optional<Url>& url, const Answer& mine, const Answer& node);
};

// The href with `pathname` rewritten, everything else kept.
std::string with_pathname(const Url& url, const std::string& pathname) {
    std::string tail;
    if (url.query()) tail += "?" + std::string(*url.query());
    if (url.fragment()) tail += "#" + std::string(*url.fragment());
    const std::string href = url.href();
    const std::string head = href.substr(0, href.size() - tail.size() - url.pathname().size());
    return head + pathname + tail;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

bool same_but_href(const Answer& mine, const Answer& node, const std::string& older_href) {
    if (!mine || !node) return false;
    auto older = *mine;
    older[0] = older_href;
    return older == *node;
}

const NodeDeviation k_node_deviations[] = {
    {"an opaque path's space right before '?' or '#' is encoded as %20", "non-special:opaque  ?hi", nullptr,
     "non-special:opaque %20?hi",
     [](const Case&, const std::optional<Url>& url, const Answer& mine, const Answer& node) {
         if (!url || !url->has_opaque_path() || (!url->query() && !url->fragment())) return false;
         const auto path = url->pathname();
         if (path.size() < 3 || path.compare(path.size() - 3, 3, "%20") != 0) return false;
         return same_but_href(mine, node, with_pathname(*url, path.substr(0, path.size() - 3) + " "));
     }},
    {"'^' is in the path percent-encode set", "foo://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", nullptr,
     "foo://host/%20!%22$%&'()*+,-./:;%3C=%3E@[\\]%5E_%60%7B|%7D~",
     [](const Case& c, const std::optional<Url>& url, const Answer& mine, const Answer& node) {
         if (!url || url->has_opaque_path() || c.input.find('^') == std::string::npos) return false;
         return same_but_href(mine, node, with_pathname(*url, replace_all(url->pathname(), "%5E", "^")));
     }},
    {"an ASCII domain is only lower-cased, so a bad \"xn--\" label no longer fails", "http://a.b.c.xn--pokxncvks",
     nullptr, "http://a.b.c.xn--pokxncvks/",
     [](const Case&, const std::optional<Url>& url, const Answer&, const Answer& node) {
         if (!url || !url->host() || node) return false;
         return ("." + *url->host()).find(".xn--") != std::string::npos;
     }},
    {"against a base with an opaque path, only a fragment resolves", "i", "sc:sd", nullptr,
     [](const Case& c, const std::optional<Url>& url, const Answer&, const Answer& node) {
         if (url || !node || !c.base) return false;
         const auto base = Url::parse(*c.base);
         return base && base->has_opaque_path() && !Url::parse(c.input) &&
                (*node)[2] == std::string(base->scheme()) + ":";
     }},
    {"dot segments resolve in non-special paths as in special ones, a trailing \"..\" leaving \"/\"", "..",
     "abc://x/y/z/C:/", "abc://x/y/z/",
     [](const Case& c, const std::optional<Url>& url, const Answer& mine, const Answer& node) {
         if (!url || !node || url->has_opaque_path() || c.input.find("..") == std::string::npos) return false;
         if (Url::parse(std::string(url->scheme()) + "://h/..")->href() != std::string(url->scheme()) + "://h/") {
             return false;  // a special scheme: not this rule
         }
         const std::string& node_href = (*node)[0];
         const auto reparsed = Url::parse(node_href);
         const bool dropped_last_empty = node_href + "/" == (*mine)[0];
         const bool left_unresolved = reparsed && reparsed->href() == (*mine)[0];
         return (dropped_last_empty || left_unresolved) && same_but_href(mine, node, node_href);
     }},
};

// Confirms that urltestdata.json still states each deviation's rule as described.
void expect_evidence_in_urltestdata() {
    const json data = testing::load_wpt_json("urltestdata.json");
    for (const auto& deviation : k_node_deviations) {
        bool found = false;
        for (const auto& test : data) {
            if (!test.is_object() || test.at("input") != deviation.evidence_input) continue;
            const bool base_matches = deviation.evidence_base == nullptr
                                          ? !test.contains("base") || test["base"].is_null()
                                          : test.contains("base") && test["base"] == deviation.evidence_base;
            if (!base_matches) continue;
            found = deviation.evidence_href == nullptr ? test.value("failure", false)
                                                      : test.value("href", "") == deviation.evidence_href;
        }
        EXPECT_TRUE(found) << "urltestdata.json no longer shows: " << deviation.rule;
    }
}

TEST(UrlNodeDifferential, agrees_with_node_on_every_input_and_seeded_mutation) {
    const std::string node_path = node_program();
    if (access(node_path.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << node_path;
    const auto cases = build_cases();

    json request = json::array();
    for (const auto& c : cases) request.push_back({c.input, c.base ? json(*c.base) : json(nullptr)});
    const auto dir = std::filesystem::temp_directory_path();
    const auto tag = std::to_string(getpid());
    const auto in_path = dir / ("talvane-url-diff-in-" + tag + ".json");
    const auto out_path = dir / ("talvane-url-diff-out-" + tag + ".json");
    std::ofstream(in_path) << request.dump(-1, ' ', false, json::error_handler_t::strict);
    const std::string command = node_path + " " + TALVANE_SOURCE_DIR "/tests/url/node_url_oracle.js " +
                                in_path.string() + " " + out_path.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::stringstream text;
    text << std::ifstream(out_path).rdbuf();
    const json answers = json::parse(text.str());
    std::filesystem::remove(in_path);
    std::filesystem::remove(out_path);
    ASSERT_EQ(answers.size(), cases.size());

    expect_evidence_in_urltestdata();
    int mismatches = 0;
    std::vector<int> deviations(std::size(k_node_deviations));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto url = parse_case(cases[i]);
        const Answer mine = answer(url);
        Answer node;
        if (!answers[i].is_null()) node = answers[i].get<std::vector<std::string>>();
        if (mine == node) continue;
        bool explained = false;
        for (std::size_t d = 0; d < std::size(k_node_deviations) && !explained; ++d) {
            if (k_node_deviations[d].explains(cases[i], url, mine, node)) {
                ++deviations[d];
                explained = true;
            }
        }
        if (explained) continue;
        if (++mismatches <= 30) {
            const json show = {cases[i].input, cases[i].base ? json(*cases[i].base) : json(nullptr),
                               mine ? json(*mine) : json(nullptr), node ? json(*node) : json(nullptr)};
            std::cout << "  mismatch [input, base, ours, node]: "
                      << show.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
        }
    }
    int deviated = 0;
    for (const int n : deviations) deviated += n;
    std::cout << cases.size() << " inputs compared with node: " << cases.size() - mismatches - deviated
              << " passed, " << mismatches << " failed, " << deviated << " put down to older rules in node:\n";
    for (std::size_t d = 0; d < std::size(k_node_deviations); ++d) {
        std::cout << "  " << deviations[d] << " x " << k_node_deviations[d].rule << " (urltestdata: \""
                  << k_node_deviations[d].evidence_input << "\")\n";
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace talvane::url
